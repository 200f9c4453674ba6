/*
 * Only builds the systemctl argument list; nothing is run here.
 */
#include "platform/service.hpp"

namespace platform {

Command stopServiceCommand(const std::string& service) {
    return Command{"systemctl", {"stop", "--no-ask-password", "--no-block", service}};
}

}  // namespace platform
