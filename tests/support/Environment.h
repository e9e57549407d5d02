#pragma once
// Environment variables a test sets for itself.
#include <map>
#include <optional>
#include <string>

namespace orvex::testing {

// Sets environment variables while alive and puts the old values back.
class TEnvScope {
 public:
  TEnvScope() = default;
  TEnvScope(const std::string& name, const std::optional<std::string>& value) { Set(name, value); }
  ~TEnvScope();
  TEnvScope(const TEnvScope&) = delete;
  TEnvScope& operator=(const TEnvScope&) = delete;

  // nullopt removes the variable.
  void Set(const std::string& name, const std::optional<std::string>& value);
  // Points the user and the machine registry at files of the test's own.
  void SetRegistry(const std::string& userFile, const std::string& machineFile);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace orvex::testing
