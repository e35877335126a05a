#pragma once
// The standard decimal conversion of the step and count fields: fails on an
// empty or non-numeric text.

#include <QString>
#include <stdexcept>

namespace kx518 {

class ConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws ConversionError ("'x' is not a valid integer value").
int StrToInt(const QString& text);

}  // namespace kx518
