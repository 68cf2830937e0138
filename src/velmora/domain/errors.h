#pragma once

#include <stdexcept>
#include <string>

namespace velmora::domain {

/// Invalid input; the message is Spanish text shown to the user unchanged.
class ValueError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// Something looked up by key does not exist.
class LookupError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// An operating-system or input-output failure.
class OsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// Access denied, including the account service's missing-permission refusal.
class PermissionError : public OsError
{
public:
    using OsError::OsError;
};

/// A connection to a peer failed.
class ConnectionError : public OsError
{
public:
    using OsError::OsError;
};

/// An operation ran past its time limit.
class TimeoutError : public OsError
{
public:
    using OsError::OsError;
};

} // namespace velmora::domain
