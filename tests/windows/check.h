/*
 * Collects tests while static objects are initialised and runs them in one loop from main(). TEST
 * creates a Registration that appends its function to registry(); CHECK_MAIN passes the arguments
 * to run_all(), which tells whether a test passed by comparing failures() before and after its
 * body. The macros and run_all() report through fail(), which alone raises that count.
 */
#pragma once

// A small check harness for the Windows tests, which run under Wine without Qt: each TEST is
// a function registered by name; CHECK records a failure with its line and goes on, REQUIRE
// ends the test. main() runs them all (or those named on the command line) and fails when
// any check failed.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::check {

struct Test {
    // Only the pointer is kept, so the name must live as long as the registry; TEST passes a
    // string literal.
    const char* name;
    std::function<void()> body;
};

inline std::vector<Test>& registry() {
    // Built on the first call, so the list is ready for whichever static Registration comes first.
    static std::vector<Test> tests;
    return tests;
}

inline int& failures() {
    // Counts over the whole run and is not reset between tests. It is a plain int without a lock,
    // so checks belong on the test's own thread.
    static int count = 0;
    return count;
}

struct Registration {
    Registration(const char* name, std::function<void()> body) {
        registry().push_back({name, std::move(body)});
    }
};

// Not derived from std::exception, so run_all() ends the test quietly instead of reporting a
// second failure after the one REQUIRE recorded.
struct Stop {};

inline void fail(const char* file, int line, const std::string& what) {
    ++failures();
    std::fprintf(stderr, "%s:%d: FAILED: %s\n", file, line, what.c_str());
}

// Both sides shown as bytes, escaped where they are not printable ASCII.
inline std::string shown(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up are negative and would print with extra digits;
        // as unsigned, 0xE5 gives \xe5. The backslash itself becomes \x5c, so an escape cannot be
        // confused with literal text.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            out += c;
        } else {
            // Room for the backslash, the x, two digits and the closing NUL.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        }
    }
    return out + "\"";
}

inline int run_all(int argc, char* argv[]) {
    int run = 0;
    for (const Test& test : registry()) {
        // Without arguments every test is wanted; otherwise a name must match one of them exactly.
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i)
            wanted = wanted || std::string_view(argv[i]) == test.name;
        if (!wanted)
            continue;
        const int before = failures();
        try {
            test.body();
        } catch (const Stop&) {
        } catch (const std::exception& error) {
            fail(test.name, 0, std::string("exception: ") + error.what());
        }
        std::fprintf(stderr, "%s %s\n", failures() == before ? "PASS" : "FAIL", test.name);
        ++run;
    }
    std::fprintf(stderr, "%d tests, %d failed checks\n", run, failures());
    // A run that matched no test also fails, so a mistyped name does not pass as success.
    return failures() == 0 && run > 0 ? 0 : 1;
}

} // namespace kelvra::check

// Operands of ## are not macro-expanded, so KELVRA_JOIN adds a step in which they are.
// TEST(null_device) names its object registration_null_device.
#define KELVRA_JOIN2(a, b) a##b
#define KELVRA_JOIN(a, b) KELVRA_JOIN2(a, b)
// The function is declared first so that the Registration can refer to it; the last line opens its
// definition, and the braces after TEST(...) become the body.
#define TEST(name)                                                                                 \
    static void name();                                                                            \
    static const kelvra::check::Registration KELVRA_JOIN(registration_, name){#name, name};        \
    static void name()

#define CHECK(condition)                                                                           \
    ((condition) ? void() : kelvra::check::fail(__FILE__, __LINE__, #condition))
// The loop makes this a single statement that fits an unbraced if. Throwing unwinds the test, so
// the destructors of its local objects still run.
#define REQUIRE(condition)                                                                         \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            kelvra::check::fail(__FILE__, __LINE__, #condition);                                   \
            throw kelvra::check::Stop{};                                                           \
        }                                                                                          \
    } while (false)
// Each argument is evaluated once and must convert to std::string, so numbers go through
// std::to_string() first. The comparison is by bytes: "a\r\n" and "a\n" differ, and shown() makes
// the \x0d visible.
#define CHECK_EQ(actual, expected)                                                                 \
    do {                                                                                           \
        const std::string actual_ = (actual);                                                      \
        const std::string expected_ = (expected);                                                  \
        if (actual_ != expected_)                                                                  \
            kelvra::check::fail(__FILE__, __LINE__,                                                \
                                #actual " == " + kelvra::check::shown(expected_) + ", got " +      \
                                    kelvra::check::shown(actual_));                                \
    } while (false)

#define CHECK_MAIN                                                                                 \
    int main(int argc, char* argv[]) {                                                             \
        return kelvra::check::run_all(argc, argv);                                                 \
    }
