/*
 * Implements TEnvScope: Set keeps a variable's prior value the first time the scope touches that
 * name, and the destructor writes each kept value back, removing variables that did not exist
 * before.
 */
#include "tests/support/Environment.h"

#include <stdlib.h>

#include <cstdlib>

namespace orvex::testing {

namespace {

void Put(const std::string& name, const std::optional<std::string>& value) {
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
}

}  // namespace

TEnvScope::~TEnvScope() {
  for (const auto& [name, value] : saved_) Put(name, value);
}

void TEnvScope::Set(const std::string& name, const std::optional<std::string>& value) {
  // Only the first Set of a name records the old value, so repeated Sets still restore what was
  // there before the scope.
  if (!saved_.count(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  Put(name, value);
}

void TEnvScope::SetRegistry(const std::string& userFile, const std::string& machineFile) {
  Set("ORVEX_USER_REGISTRY", userFile);
  Set("ORVEX_MACHINE_REGISTRY", machineFile);
}

}  // namespace orvex::testing
