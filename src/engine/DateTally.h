#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvaro {

class CRunLog;

// The per-date file counts of one folder pass, in first-seen order, and the log lines
// "YYYY-MM-DD (N)" that show them: each line is rewritten in place when its count changes, and
// found again through the log's search when anyone else changed the log in between.
class CDateTally {
public:
    // Counts one more file of that date.
    void Add(const std::string& strKey);

    // Writes the line of every date whose count changed since this tally last wrote it (every
    // date, when the log was changed by someone else meanwhile): the line that starts with the
    // date takes the new text in its place, or the text is appended.
    void WriteTo(CRunLog& log);

    // Appends a line to the log. An append moves no tally line, so a tally that was in step
    // with the log stays in step.
    void AppendTo(CRunLog& log, std::string_view text);

    std::size_t Size() const { return m_keys.size(); }

private:
    std::vector<std::string> m_keys;
    std::vector<std::uint32_t> m_counts;
    std::vector<std::uint32_t> m_written;  // the count last written to the log (0: none)
    std::vector<std::size_t> m_dirty;      // entries whose count changed since written
    std::vector<int> m_lines;              // the log line last written for each entry (-1: none)
    std::unordered_map<std::string, std::size_t> m_index;
    std::uint64_t m_nLogRevision = ~std::uint64_t{0};  // the log as this tally last left it
};

}  // namespace kelvaro
