// A libarchive.so.13 as a release before 3.2.1 built it: the functions the set reader calls, but
// not archive_entry_is_encrypted and archive_entry_pathname_utf8. Nothing here is ever called:
// the program refuses the library when it loads it.
#define FACETRY_OLD(name) \
  extern "C" int name() { \
    return -30;           \
  }

FACETRY_OLD(archive_read_new)
FACETRY_OLD(archive_read_free)
FACETRY_OLD(archive_read_support_format_zip_seekable)
FACETRY_OLD(archive_read_support_format_7zip)
FACETRY_OLD(archive_read_open_filename)
FACETRY_OLD(archive_read_next_header)
FACETRY_OLD(archive_read_data)
FACETRY_OLD(archive_errno)
FACETRY_OLD(archive_error_string)
FACETRY_OLD(archive_entry_filetype)
FACETRY_OLD(archive_entry_pathname)
FACETRY_OLD(archive_entry_size)
FACETRY_OLD(archive_entry_size_is_set)
