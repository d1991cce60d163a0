// The libarchive functions the set reader calls, defined here under their own names and
// forwarded to libarchive, which is loaded the first time a set is read from a zip or 7z file
// (see sys/mapping.h): a run on folders never loads it nor the compressors it pulls in.
// Each definition must match the declaration in archive.h, which the compiler checks.
#include "rom/archive_library.h"

#include <archive.h>
#include <archive_entry.h>

#include "sys/mapping.h"

namespace facetry {

LazyLibrary& ArchiveLibrary() {
  // archive_entry_is_encrypted and archive_entry_pathname_utf8 came with 3.2.1.
  static LazyLibrary library("libarchive.so.13", "libarchive 3.2.1");
  return library;
}

}  // namespace facetry

// Each function is also required of the library when the program starts (LazyLibrary::Require).
#define FACETRY_ARCHIVE(type, name, failure, params, ...)                         \
  [[maybe_unused]] static const bool name##_required =                            \
      (facetry::ArchiveLibrary().Require(#name), true);                           \
  extern "C" type name params {                                                   \
    static const auto real =                                                      \
        facetry::LazyFunction<decltype(&name)>(facetry::ArchiveLibrary(), #name); \
    return real ? real(__VA_ARGS__) : failure;                                    \
  }

FACETRY_ARCHIVE(struct archive*, archive_read_new, nullptr, (void))
FACETRY_ARCHIVE(int, archive_read_free, ARCHIVE_FATAL, (struct archive * a), a)
FACETRY_ARCHIVE(int, archive_read_support_format_zip_seekable, ARCHIVE_FATAL, (struct archive * a),
                a)
FACETRY_ARCHIVE(int, archive_read_support_format_7zip, ARCHIVE_FATAL, (struct archive * a), a)
FACETRY_ARCHIVE(int, archive_read_open_filename, ARCHIVE_FATAL,
                (struct archive * a, const char* file, size_t block), a, file, block)
FACETRY_ARCHIVE(int, archive_read_next_header, ARCHIVE_FATAL,
                (struct archive * a, struct archive_entry** entry), a, entry)
FACETRY_ARCHIVE(la_ssize_t, archive_read_data, -1, (struct archive * a, void* buffer, size_t size),
                a, buffer, size)
FACETRY_ARCHIVE(int, archive_errno, 0, (struct archive * a), a)
FACETRY_ARCHIVE(const char*, archive_error_string, nullptr, (struct archive * a), a)
FACETRY_ARCHIVE(__LA_MODE_T, archive_entry_filetype, 0, (struct archive_entry * entry), entry)
FACETRY_ARCHIVE(int, archive_entry_is_encrypted, 0, (struct archive_entry * entry), entry)
FACETRY_ARCHIVE(const char*, archive_entry_pathname, nullptr, (struct archive_entry * entry), entry)
FACETRY_ARCHIVE(const char*, archive_entry_pathname_utf8, nullptr, (struct archive_entry * entry),
                entry)
FACETRY_ARCHIVE(la_int64_t, archive_entry_size, 0, (struct archive_entry * entry), entry)
FACETRY_ARCHIVE(int, archive_entry_size_is_set, 0, (struct archive_entry * entry), entry)

#undef FACETRY_ARCHIVE
