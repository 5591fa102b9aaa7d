// Text put into a cell of a Markdown table: a bar would end the cell and a line break the row,
// so every table of every tool and report passes its cells through here. Pure functions, any
// thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tw::table {

/// `text` with every "|" written "\|" and every line break ("\r\n", "\n" or "\r") a blank.
std::string table_cell(std::string_view text);

/// `table_cell` of the text cut to its first `max_chars` characters (Unicode scalar values);
/// the cut comes after the escape and may separate a backslash from its bar.
std::string table_cell(std::string_view text, size_t max_chars);

}  // namespace tw::table
