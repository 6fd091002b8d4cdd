/*
 * Builds the failure values that operations return and turns them into printable text. An error
 * has one of two forms, told apart by os_code_: zero means the program supplied the message,
 * anything else is an errno value whose text is looked up on request. from_errno sorts a code into
 * a kind through kind_from_errno, and diagnostic puts the printed kind beside the system text or
 * the quoted message.
 */
#include "platform/error.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace brindlecap {

Error Error::make(ErrorKind kind, std::string message) {
    return Error(kind, std::move(message), 0);
}

Error Error::from_errno(int code) {
    // The message stays empty because message() derives the text from the code, so two errors with
    // the same code compare equal.
    return Error(kind_from_errno(code), {}, code);
}

std::string Error::message() const {
    if (os_code_ == 0) return message_;
    // strerror shares one buffer between threads; the category gives the same text safely.
    return std::generic_category().message(os_code_);
}

namespace {

// Quotes a message so that it stays on one line and reads back unambiguously.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    // Unsigned, because bytes from 0x80 up would be negative in a signed char and pass the c <
    // 0x20 test; as it is, UTF-8 text goes through unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Control bytes without a short form become two hex digits: 0x07 is written as
                // \x07.
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\x{:02x}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string Error::diagnostic() const {
    if (os_code_ != 0) {
        // For ENOENT on Linux this gives: os error 2 (not found): No such file or directory.
        return fmt::format("os error {} ({}): {}", os_code_, kind_name(kind_), message());
    }
    return fmt::format("{}: {}", kind_name(kind_), quoted(message_));
}

std::string_view kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::NotFound:
            return "not found";
        case ErrorKind::PermissionDenied:
            return "permission denied";
        case ErrorKind::AlreadyExists:
            return "already exists";
        case ErrorKind::Interrupted:
            return "interrupted";
        case ErrorKind::UnexpectedEof:
            return "unexpected end of file";
        case ErrorKind::InvalidData:
            return "invalid data";
        case ErrorKind::InvalidInput:
            return "invalid input";
        case ErrorKind::InvalidSettings:
            return "invalid settings";
        case ErrorKind::StorageFull:
            return "storage full";
        case ErrorKind::ReadOnlyFilesystem:
            return "read-only filesystem";
        case ErrorKind::IsADirectory:
            return "is a directory";
        case ErrorKind::NotADirectory:
            return "not a directory";
        case ErrorKind::Other:
            return "other";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind lacks a name.
    return "other";
}

ErrorKind kind_from_errno(int code) {
    switch (code) {
        case ENOENT:
            return ErrorKind::NotFound;
        case EACCES:
        case EPERM:
            return ErrorKind::PermissionDenied;
        case EEXIST:
            return ErrorKind::AlreadyExists;
        case EINTR:
            return ErrorKind::Interrupted;
        case ENOSPC:
            return ErrorKind::StorageFull;
#ifdef EDQUOT  // the C library of Windows has no quotas
        case EDQUOT:
            return ErrorKind::StorageFull;
#endif
        case EROFS:
            return ErrorKind::ReadOnlyFilesystem;
        case EISDIR:
            return ErrorKind::IsADirectory;
        case ENOTDIR:
            return ErrorKind::NotADirectory;
        case EINVAL:
            return ErrorKind::InvalidInput;
        // The kind is coarse here, but from_errno keeps the code, so diagnostic still tells such
        // errors apart.
        default:
            return ErrorKind::Other;
    }
}

}  // namespace brindlecap
