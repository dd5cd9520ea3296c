// The arithmetic a value may be typed as ("12.5/2 + 3"): numbers, + - * /, parentheses, unary minus.
#pragma once

#include <string>

namespace sarnel_dro {

struct Evaluation {
    bool ok = false;
    double value = 0;
    std::string error; // what is wrong, naming the place ("unexpected 'x' at 5")
};

// Evaluates `text`. Refuses what is not such arithmetic, a division by zero, a result that is not
// a finite number, and nesting deeper than 32 parentheses, each with its own reason.
Evaluation evaluate(const std::string& text);

} // namespace sarnel_dro
