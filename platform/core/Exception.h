#pragma once
// The one base class of every error the system raises. It carries the message
// text that callers show ("Connect error:" + line break + Message()), so the
// text must be complete and readable on its own. Any thread may create and
// throw one; nothing here touches shared state.

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};
