/*
 * Judges each chip position in three steps: where it is, how long it is, and what its checksum is.
 * The jobs lie flat in row order, one per chip. Locating settles what can be decided from names
 * and sizes; each job left open names a level and a member. Those members are read level by level,
 * reduced to a length and a CRC32, and matched back to their jobs through that pair.
 */
#include <map>

#include "base/data_error.h"
#include "rom/sets.h"

namespace facetry {

namespace {

// An empty member also means that the verdict is settled: the reading and judging loops pass over
// such a job.
struct Job {
  ChipVerdict verdict;
  std::string member;  // "": nothing to read
  int level = 0;       // the place in the set's chain that holds it
  uint32_t n = 0;
};

using Key = std::pair<int, std::string>;  // level, member

void MarkUnreadable(std::vector<Job>& jobs, const std::string& why) {
  for (Job& job : jobs) {
    job.verdict.status = ChipStatus::Unreadable;
    job.verdict.problem = why;
    job.member.clear();
  }
}

}  // namespace

std::vector<ChipVerdict> VerifyChips(const RomSet& set, const std::vector<ChipRow>& rows) {
  std::vector<Job> jobs;
  for (const ChipRow& row : rows)
    for (const ChipName& chip : row.chips) {
      Job job;
      job.verdict.chip = chip.primary();
      job.n = ChipLength(row, chip);
      job.verdict.expectedLength = job.n;
      job.verdict.expectedCrc = chip.crc32;
      jobs.push_back(std::move(job));
    }
  // Locating reads the archive's index, and the search by CRC32 reads members.
  try {
    size_t k = 0;
    for (const ChipRow& row : rows)
      for (const ChipName& chip : row.chips) {
        // The increment comes ahead of every continue, so a chip that is skipped still uses up its
        // job and the next chip meets its own.
        Job& job = jobs[k++];
        const ChipPlace& place = set.Locate(chip, job.n);
        if (!place.found()) continue;
        job.verdict.foundLength = place.size;
        job.level = place.level;
        if (place.level > 0) job.verdict.foundIn = set.Holder(place).Describe();
        if (place.member != chip.primary()) job.verdict.foundAs = place.member;
        // A negative size is unknown; such a chip is read anyway and its length judged from the
        // bytes.
        if (place.size >= 0 && place.size != int64_t{job.n}) {
          job.verdict.status = ChipStatus::WrongLength;
          continue;
        }
        job.member = place.member;
      }
  } catch (const DataError& error) {
    // This overrides chips located before the failure too.
    MarkUnreadable(jobs, error.what());
    std::vector<ChipVerdict> verdicts;
    for (Job& job : jobs) verdicts.push_back(std::move(job.verdict));
    return verdicts;
  }

  // One pass for all members of each place; when a member is refused, each is read on its own so
  // that the refusal is told against its chip and the others are still checked.
  std::vector<std::map<std::string, size_t>> limits(static_cast<size_t>(set.Levels()));
  for (const Job& job : jobs)
    if (!job.member.empty()) {
      size_t& limit = limits[static_cast<size_t>(job.level)][job.member];
      // Rows may share a member, so the largest count wins: for 1024 and 2048 the limit is 2048,
      // and each job later compares the length with its own n.
      limit = std::max<size_t>(limit, job.n);
    }
  std::map<Key, std::pair<int64_t, uint32_t>> read;  // length, CRC32
  std::map<Key, std::string> refused;
  for (int level = 0; level < set.Levels(); ++level) {
    const RomSet& place = set.Level(level);
    const auto keep = [&](const std::string& name, std::vector<uint8_t>& bytes) {
      read[{level, name}] = {static_cast<int64_t>(bytes.size()), Crc32(bytes)};
    };
    try {
      place.ReadMembers(limits[static_cast<size_t>(level)], keep);
    } catch (const DataError&) {
      for (const auto& [name, limit] : limits[static_cast<size_t>(level)]) {
        // Members delivered before the refusal are not read twice.
        if (read.count({level, name})) continue;
        try {
          place.ReadMembers({{name, limit}}, keep);
        } catch (const DataError& error) {
          refused[{level, name}] = error.what();
        }
      }
    }
  }
  for (Job& job : jobs) {
    if (job.member.empty()) continue;
    ChipVerdict& verdict = job.verdict;
    if (const auto why = refused.find({job.level, job.member}); why != refused.end()) {
      verdict.status = ChipStatus::Unreadable;
      verdict.problem = why->second;
      continue;
    }
    const auto got = read.find({job.level, job.member});
    if (got == read.end()) {
      verdict.status = ChipStatus::Missing;  // gone since the index was read
      continue;
    }
    // The count of bytes actually read replaces the size that locating gave.
    verdict.foundLength = got->second.first;
    if (verdict.foundLength != int64_t{job.n}) {
      verdict.status = ChipStatus::WrongLength;
      continue;
    }
    verdict.foundCrc = got->second.second;
    // Without an expected CRC32 the right length alone is enough.
    if (verdict.expectedCrc && *verdict.expectedCrc != *verdict.foundCrc)
      verdict.status = ChipStatus::WrongCrc;
    else
      verdict.status = verdict.foundAs.empty() ? ChipStatus::Good : ChipStatus::Renamed;
  }
  std::vector<ChipVerdict> verdicts;
  for (Job& job : jobs) verdicts.push_back(std::move(job.verdict));
  return verdicts;
}

}  // namespace facetry
