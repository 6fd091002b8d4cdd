#pragma once
// The failure value of every engine operation, and the result type built on it.

#include <expected>
#include <string>
#include <string_view>

namespace brindlecap {

// What went wrong, as far as callers need to tell. System errors keep the kind their errno maps to.
enum class ErrorKind {
    NotFound,
    PermissionDenied,
    AlreadyExists,
    Interrupted,
    UnexpectedEof,
    InvalidData,
    InvalidInput,
    InvalidSettings,  // an invalid safety margin or size; the console entry ends with status 1 on it
    StorageFull,      // disk full: ENOSPC, EDQUOT, or a write that wrote nothing
    ReadOnlyFilesystem,
    IsADirectory,
    NotADirectory,
    Other,
};

class Error {
  public:
    // An error the program creates itself, carrying a message.
    static Error make(ErrorKind kind, std::string message);
    // An operating-system error; its kind follows from the code.
    static Error from_errno(int code);

    ErrorKind kind() const { return kind_; }
    // The errno value, or 0 for an error made by the program.
    int os_code() const { return os_code_; }
    // The printable message: the program's text, or the system's text for the code.
    std::string message() const;
    // One line naming the kind and quoting the message, or giving code, kind and system text.
    std::string diagnostic() const;

    bool operator==(const Error&) const = default;

  private:
    Error(ErrorKind kind, std::string message, int os_code)
        : kind_(kind), message_(std::move(message)), os_code_(os_code) {}

    ErrorKind kind_;
    std::string message_;
    int os_code_ = 0;
};

// The name under which a kind is printed, such as "invalid data".
std::string_view kind_name(ErrorKind kind);
// The kind that an errno value stands for.
ErrorKind kind_from_errno(int code);

template <typename T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return fail(ErrorKind::NotFound, "...")`.
inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
    return std::unexpected(Error::make(kind, std::move(message)));
}
inline std::unexpected<Error> fail_errno(int code) {
    return std::unexpected(Error::from_errno(code));
}

}  // namespace brindlecap
