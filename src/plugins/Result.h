#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quarn
{

/** Numeric error codes carried by every failed result (4 is not used). */
enum ErrorCode : int
{
    invalidInput = 1,
    notFound = 2,
    ioFailed = 3,
    notPossible = 5
};

/** An error: a code and the UTF-8 message the user sees (already translated). */
struct Error
{
    int code = 0;
    std::string message;
};

/** The one way errors are made. The message is moved, not copied. */
inline Error makeError (int code, std::string message)
{
    return Error { code, std::move (message) };
}

/** A value or an error. Reading the value of a failed result, or the error of a
    successful one, is a programming error. */
template <typename T>
class [[nodiscard]] Result
{
public:
    Result (T value) : content (std::in_place_index<0>, std::move (value)), ok (true) {}
    Result (Error error) : content (std::in_place_index<1>, std::move (error)), ok (false) {}

    Result (Result&&) noexcept = default;
    Result& operator= (Result&&) noexcept = default;
    Result (const Result&) = default;
    Result& operator= (const Result&) = default;

    explicit operator bool() const noexcept { return ok; }

    T& value() &
    {
        assert (ok);
        return std::get<0> (content);
    }

    const T& value() const&
    {
        assert (ok);
        return std::get<0> (content);
    }

    T&& value() &&
    {
        assert (ok);
        return std::get<0> (std::move (content));
    }

    const Error& error() const
    {
        assert (! ok);
        return std::get<1> (content);
    }

    Error&& takeError()
    {
        assert (! ok);
        return std::get<1> (std::move (content));
    }

    int code() const { return error().code; }
    const std::string& message() const { return error().message; }

private:
    std::variant<T, Error> content;

public:
    bool ok;
};

template <>
class [[nodiscard]] Result<void>
{
public:
    Result() : ok (true) {}
    Result (Error e) : err (std::move (e)), ok (false) {}

    static Result success() { return Result(); }

    explicit operator bool() const noexcept { return ok; }

    const Error& error() const
    {
        assert (! ok);
        return *err;
    }

    Error&& takeError()
    {
        assert (! ok);
        return std::move (*err);
    }

    int code() const { return error().code; }
    const std::string& message() const { return error().message; }

private:
    std::optional<Error> err;

public:
    bool ok;
};

} // namespace quarn
