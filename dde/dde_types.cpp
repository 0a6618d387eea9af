/*
 * Turns a DdeStatus into a short fixed English phrase; the strings are literals, so callers never
 * free them.
 */
#include "dde/dde_types.h"

namespace cx {

const char* ddeStatusText(DdeStatus status) {
    switch (status) {
    case DdeStatus::Ok: return "ok";
    case DdeStatus::NoServer: return "no server for the service";
    case DdeStatus::Refused: return "the server refused the topic";
    case DdeStatus::TimedOut: return "the server did not answer in time";
    case DdeStatus::ConnectionLost: return "the connection was lost";
    case DdeStatus::UnsafeFolder: return "the socket folder is not private to this user";
    case DdeStatus::BadName: return "the name cannot be used";
    case DdeStatus::AlreadyRegistered: return "another server holds the service";
    case DdeStatus::SocketPathTooLong: return "the socket path is too long for a socket address";
    case DdeStatus::SystemError: return "system error";
    }
    // Reached only by a value outside the enumerators; leaving out a default label lets compilers
    // warn when a new status lacks its text.
    return "unknown";
}

}  // namespace cx
