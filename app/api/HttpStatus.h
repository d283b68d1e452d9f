#pragma once

namespace Orvanta {

// The HTTP statuses the client tells apart. Any other is read by its class: below Ok an interim
// reply, from BadRequest on a refusal, from InternalServerError on a failure of the service.
namespace HttpStatus {
enum Code : int {
    Ok = 200,
    NoContent = 204,
    MultipleChoices = 300,
    NotModified = 304,
    BadRequest = 400,
    Unauthorized = 401,
    Forbidden = 403,
    NotFound = 404,
    MethodNotAllowed = 405,
    RequestTimeout = 408,
    Conflict = 409,
    Gone = 410,
    TooManyRequests = 429,
    InternalServerError = 500,
    NotImplemented = 501,
    ServiceUnavailable = 503,
};
} // namespace HttpStatus

} // namespace Orvanta
