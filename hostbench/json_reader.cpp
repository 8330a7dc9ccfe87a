// The bench's JSON reader: nlohmann's SAX parser feeding a document builder
// that knows, at every event, the JSON pointer of the value being read.
#include "hostbench/json_reader.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/utf8.hpp"
#include "hostbench/scenario.hpp"

namespace mervaxo::bench {

using Doc = nlohmann::ordered_json;

namespace {

// Builds the document from the parser's events; a refusal ends the parse and
// leaves its message here. Each open array or object keeps only its own
// place (the key of its next value), so a document costs memory and work
// linear in its text however deep it nests; the pointer of a value is
// put together only for a message.
class DocumentBuilder {
public:
    DocumentBuilder(const std::string &file, ReadBudget &budget, std::string_view more)
        : file_(file), budget_(budget), more_(more)
    {
    }

    bool null() { return put(Doc(nullptr)); }
    bool boolean(bool v) { return put(Doc(v)); }
    bool number_integer(Doc::number_integer_t v) { return put(Doc(v)); }
    bool number_unsigned(Doc::number_unsigned_t v) { return put(Doc(v)); }
    bool number_float(Doc::number_float_t v, const Doc::string_t &) { return put(Doc(v)); }
    bool string(Doc::string_t &v) { return put(Doc(std::move(v))); }
    bool binary(Doc::binary_t &v) { return put(Doc::binary(std::move(v))); }

    bool start_object(std::size_t) { return open(Doc::object()); }
    bool key(Doc::string_t &k)
    {
        Frame &f = open_.back();
        if (!charge(kJsonKeyCost + k.size()))
            return false;
        if (!f.keys.insert(k).second) {
            f.key = std::move(k);
            // A long key is shown cut, as any quoted text.
            message_ = file_ + ": " + placeOfNext() + ": the key " + quotedForMessage(f.key) +
                       " is given twice in this object (each key once)";
            return false;
        }
        f.key = std::move(k);
        return true;
    }
    bool end_object()
    {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(Doc::array()); }
    bool end_array()
    {
        open_.pop_back();
        return true;
    }

    bool parse_error(std::size_t position, const std::string &token,
                     const nlohmann::detail::exception &e)
    {
        errorAt_ = position;
        if (e.id == 406) {
            // A number beyond the range of a double (1e400).
            message_ = file_ + ": " + placeOfNext() + ": the number " + token +
                       " is too large: a number must lie within the range of a double "
                       "(about 1.8e308)";
        } else {
            std::string what = e.what();
            // "[json.exception.parse_error.101] parse error at line 1, ..." without the tag.
            if (const auto close = what.find("] ");
                what.rfind("[json.exception", 0) == 0 && close != std::string::npos)
                what = what.substr(close + 2);
            // The library quotes what it last read as it stands: a byte that
            // is not text is shown by its value.
            message_ = file_ + ": not valid JSON: " + escapedForMessage(what);
        }
        return false;
    }

    Doc &document() { return root_; }
    const std::string &message() const { return message_; }
    // The bytes read when the parser stopped at an error.
    std::size_t errorAt() const { return errorAt_; }

private:
    struct Frame {
        Doc *value;
        std::string key;  // of the next value, in an object
        // The object's keys so far: the document's own objects keep their
        // keys in order and find one by looking at each.
        std::unordered_set<std::string> keys;
    };

    // The reference token of the value that comes next in frame f (top) or
    // of the one open below it (the last one put there).
    static std::string tokenIn(const Frame &f, bool top)
    {
        if (f.value->is_array())
            return std::to_string(top ? f.value->size() : f.value->size() - 1);
        return pointerToken(f.key);
    }

    // The pointer of the value that comes next.
    std::string placeOfNext() const
    {
        if (open_.empty())
            return "the document";
        std::string p;
        for (std::size_t k = 0; k < open_.size(); ++k)
            p.append("/").append(tokenIn(open_[k], k + 1 == open_.size()));
        // A pointer through long keys or many levels is shown by its ends.
        constexpr std::size_t kEnd = 200;
        if (p.size() > 2 * kEnd + 32)
            p = p.substr(0, kEnd) + "... (" + std::to_string(p.size() - 2 * kEnd) +
                " bytes) ..." + p.substr(p.size() - kEnd);
        return p;
    }

    bool charge(std::uint64_t bytes)
    {
        if (bytes > budget_.left()) {
            message_ = file_ + ": the JSON text is larger than the reading budget has room "
                               "for: its document would take more than the reading budget of " +
                       ReadBudget::sizeText(budget_.limit()) + (more_.empty() ? "" : "; ") +
                       std::string(more_);
            return false;
        }
        budget_.charge(bytes, 0);
        return true;
    }

    bool open(Doc container)
    {
        if (open_.size() >= kMaxJsonDepth) {
            message_ = file_ + ": " + "arrays and objects are nested more than " +
                       std::to_string(kMaxJsonDepth) + " levels deep (the bench reads at most " +
                       std::to_string(kMaxJsonDepth) + ")";
            return false;
        }
        if (!charge(kJsonContainerCost) || !put(std::move(container)))
            return false;
        open_.push_back(Frame{last_, {}, {}});
        return true;
    }

    bool put(Doc v)
    {
        if (open_.empty()) {
            root_ = std::move(v);
            last_ = &root_;
            return true;
        }
        Frame &f = open_.back();
        if (f.value->is_array()) {
            f.value->push_back(std::move(v));
            last_ = &f.value->back();
        } else {
            // A new key (key() saw to that), added without a search.
            Doc::object_t &object = f.value->get_ref<Doc::object_t &>();
            object.Container::emplace_back(f.key, std::move(v));
            last_ = &object.back().second;
        }
        return true;
    }

    const std::string &file_;
    ReadBudget &budget_;
    std::string_view more_;
    Doc root_;
    Doc *last_ = nullptr;
    std::vector<Frame> open_;
    std::string message_;
    std::size_t errorAt_ = 0;
};

}  // namespace

std::string pointerToken(const std::string &key)
{
    std::string out;
    for (char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

namespace {

// What people most often write that JSON does not allow, when the parser
// stopped on it (`at`: the bytes it had read, the last the one it stopped
// on): a comment, or a comma after the last element of a list or object.
std::string usualCause(std::string_view text, std::size_t at)
{
    if (at == 0 || at > text.size())
        return {};
    const std::size_t k = at - 1;
    const auto commentAt = [&](std::size_t i) {
        return i + 1 < text.size() && text[i] == '/' && (text[i + 1] == '/' || text[i + 1] == '*');
    };
    if (commentAt(k) || (k > 0 && commentAt(k - 1)))
        return "; JSON has no comments: take the comment out";
    if (text[k] == ']' || text[k] == '}') {
        std::size_t i = k;
        while (i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\n' ||
                         text[i - 1] == '\r'))
            --i;
        if (i > 0 && text[i - 1] == ',')
            return std::string("; JSON allows no comma after the last element before '") +
                   text[k] + "': take it out";
    }
    return {};
}

}  // namespace

Doc parseJsonDocument(std::string_view text, const std::string &file)
{
    ReadBudget budget;
    return parseJsonDocument(text, file, budget);
}

Doc parseJsonDocument(std::string_view text, const std::string &file, ReadBudget &budget,
                      std::string_view more)
{
    try {
        DocumentBuilder builder(file, budget, more);
        const bool ok = Doc::sax_parse(text, &builder, Doc::input_format_t::json, true);
        if (!ok)
            throw ScenarioError(builder.message().empty()
                                    ? file + ": not valid JSON"
                                    : builder.message() + usualCause(text, builder.errorAt()));
        return std::move(builder.document());
    } catch (const std::bad_alloc &) {
        noMemoryLeft(file, "its JSON text", budget.limit());
    }
}

void noMemoryLeft(const std::string &file, const std::string &what, std::uint64_t budget)
{
    throw ScenarioError(file + ": the machine has no memory left for reading " + what +
                        " (within the reading budget of " + ReadBudget::sizeText(budget) + ")");
}

std::string readJsonFile(const std::string &path, const std::string &what, ReadBudget &budget,
                         std::string_view more)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw ScenarioError(path + ": is a folder, not a " + what + " file");
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> in(std::fopen(path.c_str(), "rb"),
                                                              &std::fclose);
    if (!in)
        throw ScenarioError(path + ": cannot read the " + what + " (" +
                            (errno == ENOENT ? std::string("no such file")
                                             : std::string(std::strerror(errno))) +
                            ")");
    // Read in pieces, never more than the budget has room for: a device
    // such as /dev/zero ends here too.
    const std::uint64_t room = budget.left() / kJsonByteCost;
    std::string text;
    char piece[1 << 16];
    try {
        while (true) {
            const std::size_t got = std::fread(piece, 1, sizeof piece, in.get());
            if (got > 0) {
                if (text.size() + got > room)
                    throw ScenarioError(path + ": the " + what + " is larger than the reading "
                                        "budget has room for (" + ReadBudget::sizeText(room) +
                                        " of JSON text within a budget of " +
                                        ReadBudget::sizeText(budget.limit()) +
                                        (more.empty() ? "" : "; ") + std::string(more) + ")");
                text.append(piece, got);
            }
            if (got < sizeof piece) {
                if (std::ferror(in.get()))
                    throw ScenarioError(path + ": cannot read the " + what + " (" +
                                        std::strerror(errno) + ")");
                break;
            }
        }
    } catch (const std::bad_alloc &) {
        noMemoryLeft(path, "the " + what, budget.limit());
    }
    budget.charge(text.size() * kJsonByteCost, 0);
    return text;
}

std::optional<std::size_t> invalidUtf8At(std::string_view s)
{
    const std::size_t at = utf8::firstIllFormed(s);
    return at == std::string_view::npos ? std::nullopt : std::optional<std::size_t>(at);
}

namespace {

// The first `limit` bytes of text at most, control bytes and bytes that are
// not UTF-8 as \xNN, a line break as \n; `used` is how many were read.
std::string escaped(std::string_view text, std::size_t limit, std::size_t &used)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size() && i < limit) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const utf8::Step step = utf8::decode(text, i);
        const std::size_t len = step.length;
        const std::string_view seq = text.substr(i, len);
        const bool printable = c >= 0x80 ? step.well_formed : c >= 0x20 && c != 0x7F;
        if (c == '\n') {
            out += "\\n";
        } else if (printable) {
            out.append(seq);
            i += len;
            continue;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
        ++i;
    }
    used = i;
    return out;
}

}  // namespace

std::string escapedForMessage(std::string_view text)
{
    std::size_t used = 0;
    return escaped(text, text.size(), used);
}

std::string quotedForMessage(std::string_view text)
{
    constexpr std::size_t kShown = 200;
    std::size_t used = 0;
    std::string out = "\"";
    out.append(escaped(text, kShown, used)).append("\"");
    if (used < text.size())
        out += " (the first " + std::to_string(used) + " of " + std::to_string(text.size()) +
               " bytes)";
    return out;
}

}  // namespace mervaxo::bench
