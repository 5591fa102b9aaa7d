// Intent detection: a fixed keyword vote over the words of a task text (no model, no state), and
// the lowercase word by which the packs of this subsystem name an intent. Pure, any thread.
#pragma once

#include "tw/core/types.h"

#include <string>
#include <string_view>

namespace tw::intent {

/// The intent of a task text; any text, the empty one included, gives one (Explore by default).
Intent detect_intent(std::string_view task);

/// The task text without the words that ask for an action rather than name code ("fix",
/// "rename", "review", "please", ...), compared case-insensitively on white-space separated words
/// without their surrounding punctuation; the kept words are joined with one space. The text
/// itself when no other word is left.
std::string without_intent_words(std::string_view task);

/// "explore", "debug", "modify", "refactor", "review".
std::string_view intent_word(Intent intent);

}  // namespace tw::intent
