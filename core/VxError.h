#pragma once
// The object layer's failures. The file layer returns result codes; the objects above it turn them
// into exceptions of their module that carry the number of the library text they show.

#include <stdexcept>
#include <string>

namespace vx {

/// First number of the library's message table; a module's result code n maps to text 28000 + n.
inline constexpr int kLibraryTextBase = 28000;

/// Base of every exception the library throws. `TextNumber()` is the library text number (0 for
/// texts that have none, such as the list errors).
class EVxError : public std::runtime_error {
public:
    EVxError(int textNumber, const std::string& message)
        : std::runtime_error(message)
        , m_textNumber(textNumber)
    {
    }
    explicit EVxError(const std::string& message)
        : EVxError(0, message)
    {
    }

    int TextNumber() const noexcept { return m_textNumber; }

private:
    int m_textNumber;
};

/// Declares an exception class of a module: `VX_DECLARE_ERROR(EVxWaveError);`
#define VX_DECLARE_ERROR(Name)                                                                               \
    class Name : public ::vx::EVxError {                                                                     \
    public:                                                                                                  \
        using ::vx::EVxError::EVxError;                                                                      \
    }

/// Range violations of the library's lists ("List index out of bounds (%d)").
VX_DECLARE_ERROR(EVxListError);

} // namespace vx
