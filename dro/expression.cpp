// A recursive-descent reading of the typed arithmetic, bounded in depth.
#include "expression.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace sarnel_dro {

namespace {

// Works out typed arithmetic while reading it, with no tree in between. evaluate() limits the
// length and starts a Reader, whose sum, product, unary, primary and number call each other in
// order of rising precedence and move the shared pos_ along. A problem throws Failure from any
// level, and evaluate() turns it into the error text. The depth passed down keeps nested input
// from using up the stack.
constexpr int kMaxDepth = 32;

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}

    double whole() {
        skip_blanks();
        if (pos_ == text_.size())
            throw Failure("nothing to evaluate");
        const double v = sum(0);
        skip_blanks();
        // Input left over is an error: "2 3" stops after the 2 and gives "unexpected '3' at 3".
        if (pos_ != text_.size())
            throw Failure(unexpected());
        return v;
    }

private:
    double sum(int depth) {
        double v = product(depth);
        // Looping makes the operators group from the left: 10-4-3 is (10-4)-3 = 3. Recursing on
        // the right side would give 9.
        for (;;) {
            skip_blanks();
            if (take('+'))
                v += product(depth);
            else if (take('-'))
                v -= product(depth);
            else
                return v;
        }
    }

    double product(int depth) {
        double v = unary(depth);
        for (;;) {
            skip_blanks();
            if (take('*')) {
                v *= unary(depth);
            } else if (take('/')) {
                const double d = unary(depth);
                if (d == 0)
                    throw Failure("division by zero");
                v /= d;
            } else {
                return v;
            }
        }
    }

    double unary(int depth) {
        skip_blanks();
        // Each sign goes one level deeper, so a run of signs counts toward the same limit as
        // parentheses. "2*-3" works because product() reads its operands through here.
        if (take('-'))
            return -unary(deeper(depth));
        if (take('+'))
            return unary(deeper(depth));
        return primary(depth);
    }

    double primary(int depth) {
        skip_blanks();
        if (take('(')) {
            const double v = sum(deeper(depth));
            skip_blanks();
            if (!take(')'))
                throw Failure(pos_ == text_.size() ? "missing ')'" : unexpected());
            return v;
        }
        return number();
    }

    double number() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
        // Point or comma, but one of them per number. "1,234.5" reads as 1.234 and then fails with
        // "unexpected '.' at 6", so a thousands separator is not silently misread.
        if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == ','))
            ++pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
        std::string digits = text_.substr(start, pos_ - start);
        if (digits.empty() || digits == "." || digits == ",") {
            // Goes back so that the message points at a lone '.' and not at what follows it.
            pos_ = start;
            throw Failure(pos_ == text_.size() ? "a number is missing at the end" : unexpected());
        }
        for (char& c : digits)
            if (c == ',')
                c = '.';
        return std::strtod(digits.c_str(), nullptr);
    }

    int deeper(int depth) {
        // Level 32 is allowed, 33 is not. The depth is passed by value, so groups side by side do
        // not add up: "(1)+(2)" reaches level 1.
        if (depth + 1 > kMaxDepth)
            throw Failure("nested deeper than " + std::to_string(kMaxDepth) + " levels");
        return depth + 1;
    }

    bool take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    void skip_blanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t'))
            ++pos_;
    }

    // Must not be called at the end of the text, which the callers test first. Positions count
    // bytes from 1, and a byte outside printable ASCII is shown as '?'.
    std::string unexpected() const {
        const unsigned char c = static_cast<unsigned char>(text_[pos_]);
        const std::string shown = c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c)) : "?";
        return "unexpected '" + shown + "' at " + std::to_string(pos_ + 1);
    }

    const std::string& text_;
    std::size_t pos_ = 0;
};

} // namespace

Evaluation evaluate(const std::string& text) {
    Evaluation e;
    if (text.size() > 256) {
        e.error = "longer than 256 characters";
        return e;
    }
    try {
        e.value = Reader(text).whole();
    } catch (const Failure& f) {
        e.error = f.what();
        return e;
    }
    // The value stays in e.value even when refused here, so callers must look at `ok` before using
    // it.
    if (!std::isfinite(e.value)) {
        e.error = "the result is too large";
        return e;
    }
    e.ok = true;
    return e;
}

} // namespace sarnel_dro
