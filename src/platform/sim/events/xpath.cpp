/*
 * Compiles a small XPath-style event query into a flat vector of nodes and tests events against
 * it. A recursive-descent Parser pulls one token at a time into tok_. Each grammar level appends
 * its nodes to the filter's vector and returns the new index. And and Or nodes refer to their
 * operands by index, so children always sit before their parent. matches walks that vector from
 * root_, and a negative root means every event matches. A comparison on a fact the event lacks is
 * false, whatever its operator.
 */
#include "platform/sim/events/xpath.hpp"

#include <fmt/format.h>

#include "platform/sim/events/text.hpp"

namespace quillmar::platform::sim::events {
namespace {

using Node = XPathFilter::Node;

enum class Tok : std::uint8_t { End, Name, Number, String, LParen, RParen, LBracket, RBracket, Star, At, Op };

// One lexed token: text views the query itself, op is meaningful only for Op tokens, and pos is
// the start offset reported in errors.
struct Token {
    Tok kind = Tok::End;
    std::string_view text;
    Node::Op op = Node::Op::Eq;
    std::size_t pos = 0;
};

bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Accepts (* | Event) optionally followed by [System] or [System[expr]], where and binds tighter
// than or and both are left-associative. Each parse step starts with its first token already in
// tok_ and leaves the token after it there.
class Parser {
public:
    Parser(std::string_view q, std::vector<Node>& nodes) : q_(q), nodes_(nodes) {}

    Result<int> parse_query() {
        if (!advance()) return fail_here();
        // "*" alone, or an empty query, selects everything.
        if (tok_.kind == Tok::End) return -1;
        if (tok_.kind == Tok::Star) {
            if (!advance()) return fail_here();
        } else if (tok_.kind == Tok::Name && tok_.text == "Event") {
            if (!advance()) return fail_here();
        } else {
            return fail_here();
        }
        // Event or * alone also matches everything, as does Event[System] with no inner brackets,
        // since root then stays -1.
        if (tok_.kind == Tok::End) return -1;
        if (!expect(Tok::LBracket)) return fail_here();
        if (tok_.kind != Tok::Name || tok_.text != "System") return fail_here();
        if (!advance()) return fail_here();
        int root = -1;
        if (tok_.kind == Tok::LBracket) {
            if (!advance()) return fail_here();
            auto e = parse_or(Scope::System);
            if (!e) return std::unexpected(e.error());
            root = *e;
            if (!expect(Tok::RBracket)) return fail_here();
        }
        if (!expect(Tok::RBracket)) return fail_here();
        if (tok_.kind != Tok::End) return fail_here();
        return root;
    }

private:
    enum class Scope : std::uint8_t { System, Provider, TimeCreated };

    // The offset is that of the current token, or of the unreadable character when advance failed,
    // because advance sets tok_.pos before it can fail.
    std::unexpected<Error> fail_here() const {
        return std::unexpected(Error(fmt::format("invalid event query at offset {}", tok_.pos)));
    }

    bool expect(Tok kind) {
        if (tok_.kind != kind) return false;
        return advance();
    }

    // Reads the next token into tok_; false on a character no token starts with.
    bool advance() {
        while (i_ < q_.size() && is_space(q_[i_])) ++i_;
        tok_ = Token{};
        tok_.pos = i_;
        if (i_ >= q_.size()) return true;
        const char c = q_[i_];
        auto single = [&](Tok k) {
            tok_.kind = k;
            tok_.text = q_.substr(i_, 1);
            ++i_;
            return true;
        };
        switch (c) {
            case '(': return single(Tok::LParen);
            case ')': return single(Tok::RParen);
            case '[': return single(Tok::LBracket);
            case ']': return single(Tok::RBracket);
            case '*': return single(Tok::Star);
            case '@': return single(Tok::At);
            case '=': tok_.kind = Tok::Op, tok_.op = Node::Op::Eq, ++i_; return true;
            case '!':
                if (i_ + 1 < q_.size() && q_[i_ + 1] == '=') {
                    tok_.kind = Tok::Op, tok_.op = Node::Op::Ne, i_ += 2;
                    return true;
                }
                return false;
            case '<':
            case '>': {
                const bool eq = i_ + 1 < q_.size() && q_[i_ + 1] == '=';
                tok_.kind = Tok::Op;
                tok_.op = c == '<' ? (eq ? Node::Op::Le : Node::Op::Lt) : (eq ? Node::Op::Ge : Node::Op::Gt);
                i_ += eq ? 2 : 1;
                return true;
            }
            // Strings have no escapes: the text runs to the next matching quote, so a single quote
            // cannot appear inside single quotes.
            case '\'':
            case '"': {
                const std::size_t end = q_.find(c, i_ + 1);
                if (end == std::string_view::npos) return false;
                tok_.kind = Tok::String;
                tok_.text = q_.substr(i_ + 1, end - i_ - 1);
                i_ = end + 1;
                return true;
            }
            default: break;
        }
        // A number is an optional minus and digits only; a lone minus fails.
        if ((c >= '0' && c <= '9') || c == '-') {
            std::size_t j = i_ + 1;
            while (j < q_.size() && q_[j] >= '0' && q_[j] <= '9') ++j;
            if (c == '-' && j == i_ + 1) return false;
            // "12abc" or "1.5" is no number of ours.
            if (j < q_.size() && (is_name_char(q_[j]))) return false;
            tok_.kind = Tok::Number;
            tok_.text = q_.substr(i_, j - i_);
            i_ = j;
            return true;
        }
        if (is_name_start(c)) {
            std::size_t j = i_ + 1;
            while (j < q_.size() && is_name_char(q_[j])) ++j;
            tok_.kind = Tok::Name;
            tok_.text = q_.substr(i_, j - i_);
            i_ = j;
            return true;
        }
        return false;
    }

    // Returns the new node's index; indices stay valid as the vector grows, where pointers would
    // not.
    int add(Node node) {
        nodes_.push_back(std::move(node));
        return static_cast<int>(nodes_.size() - 1);
    }

    int join(Node::Kind kind, int left, int right) {
        Node n;
        n.kind = kind;
        n.left = left;
        n.right = right;
        return add(std::move(n));
    }

    Result<int> parse_or(Scope scope) {
        auto left = parse_and(scope);
        if (!left) return left;
        int acc = *left;
        // Since parse_and runs first, Level=1 or Level=2 and EventID=3 becomes Or(Level=1,
        // And(Level=2, EventID=3)).
        while (tok_.kind == Tok::Name && tok_.text == "or") {
            if (!advance()) return fail_here();
            auto right = parse_and(scope);
            if (!right) return right;
            acc = join(Node::Kind::Or, acc, *right);
        }
        return acc;
    }

    Result<int> parse_and(Scope scope) {
        auto left = parse_factor(scope);
        if (!left) return left;
        int acc = *left;
        while (tok_.kind == Tok::Name && tok_.text == "and") {
            if (!advance()) return fail_here();
            auto right = parse_factor(scope);
            if (!right) return right;
            acc = join(Node::Kind::And, acc, *right);
        }
        return acc;
    }

    // At most 18 digits are taken, so the value stays below 10^18 and cannot overflow int64; the
    // tokenizer already ensured that only digits follow the optional minus.
    std::optional<std::int64_t> number_of(std::string_view text) const {
        bool neg = false;
        std::size_t k = 0;
        if (!text.empty() && text[0] == '-') neg = true, k = 1;
        if (k >= text.size() || text.size() - k > 18) return std::nullopt;
        std::int64_t v = 0;
        for (; k < text.size(); ++k) v = v * 10 + (text[k] - '0');
        return neg ? -v : v;
    }

    // op then a number token.
    Result<int> comparison_with_number(Node::Field field) {
        // The field name has been consumed, so tok_ must now be the operator; any of the six is
        // allowed.
        if (tok_.kind != Tok::Op) return fail_here();
        Node n;
        n.kind = Node::Kind::Compare;
        n.field = field;
        n.op = tok_.op;
        if (!advance() || tok_.kind != Tok::Number) return fail_here();
        auto v = number_of(tok_.text);
        if (!v) return fail_here();
        n.number = *v;
        if (!advance()) return fail_here();
        return add(std::move(n));
    }

    // Parentheses keep the current scope, so Provider[(@Name='a' or @Name='b')] still reads
    // provider factors.
    Result<int> parse_factor(Scope scope) {
        if (tok_.kind == Tok::LParen) {
            if (!advance()) return fail_here();
            auto e = parse_or(scope);
            if (!e) return e;
            if (!expect(Tok::RParen)) return fail_here();
            return e;
        }
        if (scope == Scope::System) return system_factor();
        if (scope == Scope::Provider) return provider_factor();
        return time_factor();
    }

    Result<int> system_factor() {
        if (tok_.kind != Tok::Name) return fail_here();
        const std::string_view name = tok_.text;
        // Each of these names must be followed by an operator and an integer, such as
        // EventID>=4000.
        static constexpr std::pair<std::string_view, Node::Field> NUMERIC[] = {
            {"Level", Node::Field::Level},     {"EventID", Node::Field::EventID},
            {"EventRecordID", Node::Field::EventRecordID}, {"Task", Node::Field::Task},
            {"Opcode", Node::Field::Opcode},   {"Version", Node::Field::Version},
        };
        for (const auto& [word, field] : NUMERIC) {
            if (name == word) {
                if (!advance()) return fail_here();
                return comparison_with_number(field);
            }
        }
        if (name == "Provider" || name == "TimeCreated") {
            // Provider and TimeCreated open a bracketed sub-expression in their own scope; the
            // index it returns joins the System-level tree directly, with no wrapper node.
            const Scope inner = name == "Provider" ? Scope::Provider : Scope::TimeCreated;
            if (!advance() || !expect(Tok::LBracket)) return fail_here();
            auto e = parse_or(inner);
            if (!e) return e;
            if (!expect(Tok::RBracket)) return fail_here();
            return e;
        }
        return fail_here();
    }

    Result<int> provider_factor() {
        if (tok_.kind != Tok::At || !advance() || tok_.kind != Tok::Name || tok_.text != "Name") return fail_here();
        if (!advance() || tok_.kind != Tok::Op) return fail_here();
        Node n;
        n.kind = Node::Kind::Compare;
        n.field = Node::Field::ProviderName;
        n.op = tok_.op;
        // Provider names take only = and !=, since eval treats every op other than Eq as
        // inequality.
        if (n.op != Node::Op::Eq && n.op != Node::Op::Ne) return fail_here();
        if (!advance() || tok_.kind != Tok::String) return fail_here();
        // Copied because tok_.text views the query, which need not outlive the compiled filter.
        n.text = std::string(tok_.text);
        if (!advance()) return fail_here();
        return add(std::move(n));
    }

    Result<int> time_factor() {
        // timediff(@SystemTime) compares the event's age in milliseconds with the number.
        if (tok_.kind == Tok::Name && tok_.text == "timediff") {
            if (!advance() || !expect(Tok::LParen) || tok_.kind != Tok::At || !advance() ||
                tok_.kind != Tok::Name || tok_.text != "SystemTime" || !advance() || !expect(Tok::RParen))
                return fail_here();
            return comparison_with_number(Node::Field::TimeDiff);
        }
        if (tok_.kind != Tok::At || !advance() || tok_.kind != Tok::Name || tok_.text != "SystemTime") return fail_here();
        if (!advance() || tok_.kind != Tok::Op) return fail_here();
        Node n;
        n.kind = Node::Kind::Compare;
        n.field = Node::Field::SystemTime;
        n.op = tok_.op;
        if (!advance() || tok_.kind != Tok::String) return fail_here();
        // The quoted time becomes FILETIME ticks once, at compile time; a malformed time fails the
        // whole query.
        auto ft = parse_system_time(tok_.text);
        if (!ft) return fail_here();
        // parse_system_time only returns values that came from a non-negative int64, so the cast
        // keeps the value.
        n.number = static_cast<std::int64_t>(*ft);
        if (!advance()) return fail_here();
        return add(std::move(n));
    }

    std::string_view q_;
    std::vector<Node>& nodes_;
    std::size_t i_ = 0;
    Token tok_;
};

template <class T>
bool compare(T a, Node::Op op, T b) {
    switch (op) {
        case Node::Op::Eq: return a == b;
        case Node::Op::Ne: return a != b;
        case Node::Op::Lt: return a < b;
        case Node::Op::Le: return a <= b;
        case Node::Op::Gt: return a > b;
        case Node::Op::Ge: return a >= b;
    }
    // Reached only for an op value outside the six listed.
    return false;
}

bool compare_unsigned(const std::optional<std::uint64_t>& value, Node::Op op, std::int64_t number) {
    // An absent fact is false for every op, Ne included.
    if (!value) return false;
    // Facts are below 2^63 in practice; a larger one still compares right as a
    // signed 128-bit value.
    return compare(static_cast<__int128>(*value), op, static_cast<__int128>(number));
}

// Recurses from node at; And and Or short-circuit, so the right subtree is skipped once the left
// side decides.
bool eval(const std::vector<Node>& nodes, int at, const EventFacts& f, std::uint64_t now) {
    const Node& n = nodes[static_cast<std::size_t>(at)];
    switch (n.kind) {
        case Node::Kind::And: return eval(nodes, n.left, f, now) && eval(nodes, n.right, f, now);
        case Node::Kind::Or: return eval(nodes, n.left, f, now) || eval(nodes, n.right, f, now);
        case Node::Kind::Compare: break;
    }
    switch (n.field) {
        case Node::Field::Level: return compare_unsigned(f.level, n.op, n.number);
        case Node::Field::EventID: return compare_unsigned(f.event_id, n.op, n.number);
        case Node::Field::EventRecordID: return compare_unsigned(f.record_id, n.op, n.number);
        case Node::Field::Task: return compare_unsigned(f.task, n.op, n.number);
        case Node::Field::Opcode: return compare_unsigned(f.opcode, n.op, n.number);
        case Node::Field::Version: return compare_unsigned(f.version, n.op, n.number);
        case Node::Field::SystemTime: return compare_unsigned(f.time, n.op, n.number);
        case Node::Field::ProviderName:
            if (!f.provider) return false;
            return n.op == Node::Op::Eq ? *f.provider == n.text : *f.provider != n.text;
        case Node::Field::TimeDiff: {
            if (!f.time) return false;
            // Whole milliseconds from the event to now; negative for a future event.
            const __int128 diff_ticks = static_cast<__int128>(now) - static_cast<__int128>(*f.time);
            // Division truncates toward zero: an event 1.5 s old is 15000000 ticks, or 1500 ms,
            // and an event 0.9 ms in the future still gives 0.
            const __int128 diff_ms = diff_ticks / 10000;
            return compare(diff_ms, n.op, static_cast<__int128>(n.number));
        }
    }
    return false;
}

}  // namespace

// The parser writes straight into filter.nodes_; on error the partly built filter is dropped and
// only the message is returned.
Result<XPathFilter> XPathFilter::compile(std::string_view query) {
    XPathFilter filter;
    Parser parser(query, filter.nodes_);
    auto root = parser.parse_query();
    if (!root) return std::unexpected(root.error());
    filter.root_ = *root;
    return filter;
}

bool XPathFilter::matches(const EventFacts& facts, std::uint64_t now) const {
    // now is read only by timediff comparisons and must be FILETIME ticks, like the event's time.
    if (root_ < 0) return true;
    return eval(nodes_, root_, facts, now);
}

}  // namespace quillmar::platform::sim::events
