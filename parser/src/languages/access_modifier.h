// The access level of a Java or C# declaration. Node extraction counts a declaration as exported
// exactly when its level is Public.
#pragma once

namespace tw::languages {

enum class AccessModifier {
  Public,
  Protected,
  Private,
  Internal,
  ProtectedInternal,
  PrivateProtected,
  /// No access keyword written (Java package access, C# the member's default).
  Default,
};

}  // namespace tw::languages
