// The lookups of a router's table of actions (`navigate`, `remember`): rows with a `name`, listed
// in the order the catalogue and the error text give them. Pure functions over constant data.
#pragma once

#include <algorithm>
#include <fmt/format.h>
#include <span>
#include <string>
#include <string_view>

namespace tw::mcp {

/// The row of the named action, or null.
template <class Action>
const Action* find_action(std::span<const Action> actions, std::string_view name) {
  const auto it = std::find_if(actions.begin(), actions.end(),
                               [name](const Action& action) { return action.name == name; });
  return it == actions.end() ? nullptr : &*it;
}

/// "Unknown {tool} action: {name}. Use: " and every action's name.
template <class Action>
std::string unknown_action(std::string_view tool, std::span<const Action> actions,
                           std::string_view name) {
  std::string names;
  for (const Action& action : actions) {
    if (!names.empty()) names += ", ";
    names += action.name;
  }
  return fmt::format("Unknown {} action: {}. Use: {}", tool, name, names);
}

}  // namespace tw::mcp
