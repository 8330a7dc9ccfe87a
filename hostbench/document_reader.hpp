// Reading the fields of the bench's JSON documents (scenarios, board
// catalogues) strictly: each value of the kind it must be, each text valid
// UTF-8, and every failure a ScenarioError naming the file and the place (a
// JSON pointer such as /calls/3/flag).
#pragma once

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "hostbench/json_reader.hpp"

namespace mervaxo::bench {

// The document as written: objects keep the order of their keys.
using Doc = nlohmann::ordered_json;

// The kind of a JSON value as a message names it ("a string", "a list").
inline std::string jsonTypeName(const Doc &j)
{
    switch (j.type()) {
    case Doc::value_t::null: return "null";
    case Doc::value_t::boolean: return "true/false";
    case Doc::value_t::string: return "a string";
    case Doc::value_t::array: return "a list";
    case Doc::value_t::object: return "an object";
    case Doc::value_t::number_integer:
    case Doc::value_t::number_unsigned:
    case Doc::value_t::number_float: return "a number";
    default: return "a value of another kind";
    }
}

class DocumentReader {
public:
    explicit DocumentReader(std::string file) : file_(std::move(file)) {}

    [[noreturn]] void fail(const std::string &pointer, const std::string &what) const
    {
        throw ScenarioError(file_ + ": " + (pointer.empty() ? std::string("the document")
                                                            : pointer) +
                            ": " + what);
    }

    void onlyKeys(const Doc &obj, const std::string &pointer,
                  std::initializer_list<const char *> known) const
    {
        for (const auto &[key, value] : obj.items()) {
            bool ok = false;
            for (const char *k : known)
                ok = ok || key == k;
            if (!ok) {
                std::string list;
                for (const char *k : known)
                    list += (list.empty() ? "" : ", ") + std::string(k);
                fail(pointer + "/" + pointerToken(key),
                     "unknown key \"" + key + "\" (the keys here are " + list + ")");
            }
        }
    }

    void expect(bool ok, const Doc &j, const std::string &pointer, const std::string &what) const
    {
        if (!ok)
            fail(pointer, "must be " + what + ", not " + jsonTypeName(j));
    }

    const Doc &object(const Doc &j, const std::string &pointer) const
    {
        expect(j.is_object(), j, pointer, "an object");
        return j;
    }

    std::string string(const Doc &j, const std::string &pointer) const
    {
        expect(j.is_string(), j, pointer, "a string");
        return text(j.get<std::string>(), pointer);
    }

    // A text of the document, which must be UTF-8 (a document built from a
    // command line may hold any bytes).
    std::string text(std::string s, const std::string &pointer) const
    {
        if (const auto at = invalidUtf8At(s)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(s[*at]));
            fail(pointer, std::string("not valid UTF-8: byte ") + hex + " at byte " +
                              std::to_string(*at + 1) + " of " + quotedForMessage(s));
        }
        return s;
    }

    bool boolean(const Doc &j, const std::string &pointer) const
    {
        expect(j.is_boolean(), j, pointer, "true or false");
        return j.get<bool>();
    }

    double number(const Doc &j, const std::string &pointer) const
    {
        expect(j.is_number(), j, pointer, "a number");
        return j.get<double>();
    }

    long long integer(const Doc &j, const std::string &pointer, long long lo, long long hi) const
    {
        expect(j.is_number(), j, pointer, "a whole number");
        long long v = 0;
        if (j.is_number_unsigned()) {
            const auto u = j.get<unsigned long long>();
            if (u > static_cast<unsigned long long>(hi))
                fail(pointer, "must be from " + std::to_string(lo) + " to " + std::to_string(hi) +
                                  ", not " + j.dump());
            v = static_cast<long long>(u);
        } else if (j.is_number_integer()) {
            v = j.get<long long>();
        } else {
            const double d = j.get<double>();
            if (!(d == std::trunc(d)))
                fail(pointer, "must be a whole number, not " + j.dump());
            if (!(d >= static_cast<double>(lo) && d <= static_cast<double>(hi)))
                fail(pointer, "must be from " + std::to_string(lo) + " to " + std::to_string(hi) +
                                  ", not " + j.dump());
            v = static_cast<long long>(d);
        }
        if (v < lo || v > hi)
            fail(pointer, "must be from " + std::to_string(lo) + " to " + std::to_string(hi) +
                              ", not " + j.dump());
        return v;
    }

    const std::string &file() const { return file_; }

private:
    std::string file_;
};

}  // namespace mervaxo::bench
