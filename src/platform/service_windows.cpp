#include "platform/service.hpp"

namespace platform {

Command stopServiceCommand(const std::string& service) { return Command{"sc", {"stop", service}}; }

}  // namespace platform
