// The ECMAScript backtracking matcher: a reader of the translator's ICU-syntax output into a
// node tree, and the continuation-passing matcher of ECMAScript's pattern semantics over it.
#include "platform/base/url_pattern/backtracking_regexp.hpp"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <limits>

#include "platform/base/url_pattern/code_points.hpp"
#include "platform/base/url_pattern/ecmascript_regexp.hpp"

namespace vildra::url_pattern {

namespace {

// The same value marks a repeat with no upper bound and, as Matcher::kUnset, a capture slot that
// has not been set.
constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
// Budgets of one match: steps of the matcher, and nested continuations (each holds a stack frame).
constexpr std::size_t kStepBudget = 2'000'000;
// Exceeding either budget ends the whole match at once, and match() then reports MatchLimit
// instead of a plain non-match.
constexpr std::size_t kDepthBudget = 4'000;

// This is ICU's simple case folding with the default option. It is used as a second lookup when a
// code point is not in a set and case is ignored.
char32_t fold(char32_t c) { return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)); }

// A non-owning reference to a callable taking a position: the continuation of a match.
class Continuation {
public:
    // Only the address of the callable is stored, and no allocation is made. The callables passed
    // are lambdas that live until the call receiving them returns, and m only invokes its
    // continuation before it returns.
    template <typename F>
    Continuation(const F& f)
        : m_object(&f), m_call([](const void* o, std::size_t pos) { return (*static_cast<const F*>(o))(pos); })
    {
    }
    bool operator()(std::size_t pos) const { return m_call(m_object, pos); }

private:
    const void* m_object;
    bool (*m_call)(const void*, std::size_t);
};

}  // namespace

// A Repeat, Capture or Look node has exactly one child. A Sequence or Alternation node has any
// number of children, and the other kinds have none.
struct BacktrackingRegexp::Node {
    enum class Kind { Set, Sequence, Alternation, Capture, Repeat, BackReference, Start, End, Look };
    Kind kind = Kind::Sequence;
    std::vector<std::unique_ptr<Node>> children;
    icu::UnicodeSet set;                               // Set: closed over case when ignore_case
    bool ignore_case = false;                          // Set, BackReference
    std::size_t index = 0;                             // Capture, BackReference: group number - 1
    std::size_t min = 0, max = 0;                      // Repeat
    bool greedy = true;                                // Repeat
    std::size_t first_capture = 0, capture_count = 0;  // Repeat: the groups inside, reset per iteration
    bool behind = false, negated = false;              // Look
};

namespace {

using Node = BacktrackingRegexp::Node;

// Reads the ICU syntax translate_ecmascript_regexp writes; that text is well formed, so a
// malformed one only ends in an InvalidRegExp error.
class Reader {
public:
    // m_ignore_case is a stack of case-insensitivity scopes. The outer flag sits at the bottom,
    // and each "(?i:" or "(?-i:" pushes its own flag for the span of its body.
    Reader(std::string_view source, bool ignore_case) : m_src(source) { m_ignore_case.push_back(ignore_case); }

    // Success requires the whole source to be consumed. A stray top-level ")" stops both sequence
    // and alternation, which leaves m_pos short, and the offset in the error names that spot.
    [[nodiscard]] std::expected<std::unique_ptr<Node>, UrlPatternError> run()
    {
        auto root = alternation();
        if (!m_ok || m_pos != m_src.size())
            return std::unexpected(UrlPatternError{UrlPatternErrorCode::InvalidRegExp,
                                                   "unreadable translation at offset " + std::to_string(m_pos)});
        return root;
    }
    std::size_t capture_count() const { return m_captures; }

private:
    // Past the end this returns '\0', so callers can look ahead without checking the length first.
    char peek(std::size_t ahead = 0) const { return m_pos + ahead < m_src.size() ? m_src[m_pos + ahead] : '\0'; }
    bool take(std::string_view text)
    {
        // substr clamps at the end, so text that would run past the source compares unequal and
        // nothing is consumed.
        if (m_src.substr(m_pos).substr(0, text.size()) != text)
            return false;
        m_pos += text.size();
        return true;
    }
    // An empty node is still returned so the callers can finish building the tree. The cleared
    // m_ok makes run() reject the result.
    std::unique_ptr<Node> fail()
    {
        m_ok = false;
        return std::make_unique<Node>();
    }

    // A single branch is returned with no Alternation wrapper. "a|b|" yields three children, the
    // last an empty Sequence that matches the empty string.
    std::unique_ptr<Node> alternation()
    {
        auto first = sequence();
        if (peek() != '|')
            return first;
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::Alternation;
        node->children.push_back(std::move(first));
        while (m_ok && take("|"))
            node->children.push_back(sequence());
        return node;
    }

    // The loop stops before "|" and ")" without consuming them. This leaves them for alternation
    // and for the group that opened the ")".
    std::unique_ptr<Node> sequence()
    {
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::Sequence;
        while (m_ok && m_pos < m_src.size() && peek() != '|' && peek() != ')')
            node->children.push_back(term());
        return node;
    }

    // captures_before records which groups the atom opens, so the Repeat knows which slots to
    // reset. In "(a)(b)*", captures_before is 1 and the count is 1 after the atom, so
    // first_capture is 1 and capture_count is 1.
    std::unique_ptr<Node> term()
    {
        const std::size_t captures_before = m_captures;
        auto atom_node = atom();
        std::size_t min = 0;
        std::size_t max = 0;
        const char c = peek();
        if (c == '*' || c == '+' || c == '?') {
            ++m_pos;
            min = c == '+' ? 1 : 0;
            max = c == '?' ? 1 : kUnbounded;
        } else if (c == '{') {
            ++m_pos;
            min = number();
            max = min;
            if (take(",")) {
                max = is_ascii_digit(static_cast<unsigned char>(peek())) ? number() : kUnbounded;
            }
            if (!take("}"))
                return fail();
        } else {
            return atom_node;
        }
        auto node = std::make_unique<Node>();
        node->kind = Node::Kind::Repeat;
        node->min = min;
        node->max = max;
        // A trailing "?" after any quantifier makes the repeat lazy.
        node->greedy = !take("?");
        node->first_capture = captures_before;
        node->capture_count = m_captures - captures_before;
        node->children.push_back(std::move(atom_node));
        return node;
    }

    // This reads consecutive ASCII digits as a decimal value and returns 0 when there are none.
    std::size_t number()
    {
        std::size_t value = 0;
        while (is_ascii_digit(static_cast<unsigned char>(peek()))) {
            value = value * 10 + static_cast<std::size_t>(peek() - '0');
            ++m_pos;
        }
        return value;
    }

    std::unique_ptr<Node> group_body(std::unique_ptr<Node> node)
    {
        node->children.push_back(alternation());
        if (!take(")"))
            return fail();
        return node;
    }

    // Non-capturing and case-scoped groups return their body directly, with no node of their own.
    // The case flag affects only Sets and BackReferences built while it sits on the stack.
    std::unique_ptr<Node> atom()
    {
        auto node = std::make_unique<Node>();
        if (take("(?:")) {
            auto body = alternation();
            if (!take(")"))
                return fail();
            return body;
        }
        if (take("(?i:") || take("(?-i:")) {
            m_ignore_case.push_back(m_src[m_pos - 3] == '?');  // "(?i:" rather than "(?-i:"
            auto body = alternation();
            m_ignore_case.pop_back();
            if (!take(")"))
                return fail();
            return body;
        }
        // These prefixes are tried before the plain "(" below, because each of them also begins
        // with "(".
        for (const auto& [text, behind, negated] : {std::tuple{"(?=", false, false}, std::tuple{"(?!", false, true},
                                                    std::tuple{"(?<=", true, false}, std::tuple{"(?<!", true, true}}) {
            if (take(text)) {
                node->kind = Node::Kind::Look;
                node->behind = behind;
                node->negated = negated;
                return group_body(std::move(node));
            }
        }
        // Group numbers follow the order in which the opening parentheses appear, so nested groups
        // are numbered after the group that encloses them.
        if (take("(")) {
            node->kind = Node::Kind::Capture;
            node->index = m_captures++;
            return group_body(std::move(node));
        }
        if (take("^")) {
            node->kind = Node::Kind::Start;
            return node;
        }
        if (take("\\z")) {
            node->kind = Node::Kind::End;
            return node;
        }
        // "\2" refers to index 1. The case flag comes from the scope the reference appears in, not
        // from the scope of the group it refers to.
        if (peek() == '\\' && is_ascii_digit(static_cast<unsigned char>(peek(1)))) {
            ++m_pos;
            node->kind = Node::Kind::BackReference;
            node->index = number() - 1;
            node->ignore_case = m_ignore_case.back();
            return node;
        }
        // A set, a property or a single code point: all become sets.
        const std::size_t start = m_pos;
        // A bracket set is scanned by nesting depth, with escapes skipped so "\]" does not close
        // it. "[a[b]]" moves through depths 1, 2, 1 and 0 and ends after the last "]".
        if (peek() == '[') {
            int depth = 0;
            do {
                if (peek() == '\\')
                    skip_escape();
                else {
                    depth += peek() == '[' ? 1 : peek() == ']' ? -1 : 0;
                    ++m_pos;
                }
            } while (m_ok && depth > 0 && m_pos < m_src.size());
        } else if (peek() == '\\') {
            skip_escape();
        } else if (m_pos < m_src.size()) {
            ++m_pos;
        }
        if (!m_ok || m_pos == start)
            return fail();
        // The scanned text becomes an ICU UnicodeSet. A single code point or property escape
        // becomes a set in the same way, so the matcher has one kind of character test.
        const std::string pattern = unicode_set_pattern(m_src.substr(start, m_pos - start));
        UErrorCode status = U_ZERO_ERROR;
        node->kind = Node::Kind::Set;
        node->set.applyPattern(icu::UnicodeString::fromUTF8(pattern), status);
        if (U_FAILURE(status))
            return fail();
        node->ignore_case = m_ignore_case.back();
        // Strings are removed after the case closure because the matcher tests one code point at a
        // time. freeze() makes the set read-only, which speeds up its contains calls.
        if (node->ignore_case) {
            node->set.closeOver(USET_CASE_INSENSITIVE);
            node->set.removeAllStrings();
        }
        node->set.freeze();
        return node;
    }

    // "\x{...}", "\p{...}", "\P{...}" or one escaped code point.
    void skip_escape()
    {
        // The backslash is skipped first. A "\x", "\p" or "\P" escape then runs to its closing
        // brace, and a missing brace marks the read as failed.
        ++m_pos;
        if (peek() == 'x' || peek() == 'p' || peek() == 'P') {
            const std::size_t close = m_src.find('}', m_pos);
            if (close == std::string_view::npos) {
                m_ok = false;
                return;
            }
            m_pos = close + 1;
            return;
        }
        ++m_pos;
    }

    std::string_view m_src;
    std::size_t m_pos = 0;
    std::size_t m_captures = 0;
    std::vector<bool> m_ignore_case;
    bool m_ok = true;
};

// Whether a node can match the empty string, and whether it holds capturing groups.
bool can_match_empty(const Node& node)
{
    // Anchors, lookarounds and back-references consume nothing or may repeat an empty capture, so
    // they count as able to match empty.
    switch (node.kind) {
    case Node::Kind::Set:
        return false;
    case Node::Kind::Sequence:
        for (const auto& child : node.children) {
            if (!can_match_empty(*child))
                return false;
        }
        return true;
    case Node::Kind::Alternation:
        for (const auto& child : node.children) {
            if (can_match_empty(*child))
                return true;
        }
        return false;
    case Node::Kind::Capture:
        return can_match_empty(*node.children[0]);
    case Node::Kind::Repeat:
        return node.min == 0 || can_match_empty(*node.children[0]);
    case Node::Kind::BackReference:
    case Node::Kind::Start:
    case Node::Kind::End:
    case Node::Kind::Look:
        return true;
    }
    return true;
}

// This is a pre-order search of the subtree that stops at the first node passing `test`.
bool holds(const Node& node, bool (*test)(const Node&))
{
    if (test(node))
        return true;
    for (const auto& child : node.children) {
        if (holds(*child, test))
            return true;
    }
    return false;
}

// needs_ecmascript_semantics reports true if the pattern contains any of these: a back-reference
// anywhere; a quantified body, other than a single set, that can match empty or holds a capture
// group; or an unbounded repeat inside a lookbehind.
bool differs_from_icu(const Node& node, bool in_lookbehind)
{
    if (node.kind == Node::Kind::BackReference)
        return true;
    if (node.kind == Node::Kind::Repeat) {
        const Node& body = *node.children[0];
        if (body.kind != Node::Kind::Set &&
            (can_match_empty(body) || holds(body, [](const Node& n) { return n.kind == Node::Kind::Capture; })))
            return true;
        if (in_lookbehind && node.max == kUnbounded)
            return true;
    }
    // The lookbehind flag is passed down, so an unbounded repeat nested at any depth under a
    // lookbehind is caught.
    const bool behind = in_lookbehind || (node.kind == Node::Kind::Look && node.behind);
    for (const auto& child : node.children) {
        if (differs_from_icu(*child, behind))
            return true;
    }
    return false;
}

// One match: the input as code points, the captures, and the budgets.
class Matcher {
public:
    // Every capture slot starts as (kUnset, kUnset), which match() reports as an unmatched group.
    Matcher(std::u32string input, std::size_t captures)
        : m_input(std::move(input)), m_captures(captures, {kUnbounded, kUnbounded})
    {
    }

    // The final continuation accepts only the end of the input, so a match must cover the whole
    // input starting from position 0.
    bool run(const Node& root)
    {
        return m(root, 0, false, [&](std::size_t end) { return end == m_input.size(); });
    }
    bool exhausted() const { return m_exhausted; }
    const std::u32string& input() const { return m_input; }
    const std::vector<std::pair<std::size_t, std::size_t>>& captures() const { return m_captures; }
    static constexpr std::size_t kUnset = kUnbounded;

private:
    // The count rises for each active call of m and falls when it returns. It measures
    // continuation nesting, which kDepthBudget limits.
    struct Depth {
        explicit Depth(Matcher& m) : matcher(m) { ++matcher.m_depth; }
        ~Depth() { --matcher.m_depth; }
        Matcher& matcher;
    };

    // This returns true exactly when `node` can match at `x` and the continuation accepts the
    // resulting position. When `backward` is true, as inside a lookbehind, `x` is an end position
    // and input is consumed leftward.
    bool m(const Node& node, std::size_t x, bool backward, Continuation c)
    {
        if (m_exhausted)
            return false;
        // Once the flag is set, every later call returns false at once, so the whole search
        // unwinds without trying further branches.
        if (++m_steps > kStepBudget || m_depth > kDepthBudget) {
            m_exhausted = true;
            return false;
        }
        const Depth depth(*this);
        switch (node.kind) {
        case Node::Kind::Set: {
            if (backward ? x == 0 : x >= m_input.size())
                return false;
            // Going backward, the code point tested is the one just before x.
            const char32_t ch = m_input[backward ? x - 1 : x];
            bool in = node.set.contains(static_cast<UChar32>(ch));
            // The set is already closed over case. The folded form is also tried so that code
            // points whose fold maps into the set still match.
            if (!in && node.ignore_case)
                in = node.set.contains(static_cast<UChar32>(fold(ch)));
            return in && c(backward ? x - 1 : x + 1);
        }
        case Node::Kind::Sequence:
            // Going backward, the children are matched from last to first.
            return sequence(node, backward ? node.children.size() : 0, x, backward, c);
        case Node::Kind::Alternation:
            // Branches are tried in order, and the first one that leads to overall success wins.
            // Exhaustion stops the loop so no more branches are tried.
            for (const auto& child : node.children) {
                if (m(*child, x, backward, c))
                    return true;
                if (m_exhausted)
                    return false;
            }
            return false;
        case Node::Kind::Capture:
            // The slot is written only once the body has matched. It is restored if the rest of
            // the match fails, so backtracking sees the earlier value. Going backward, y is at
            // most x, hence the pair (y, x).
            return m(*node.children[0], x, backward, [&](std::size_t y) {
                auto& slot = m_captures[node.index];
                const auto saved = slot;
                slot = backward ? std::pair{y, x} : std::pair{x, y};
                if (c(y))
                    return true;
                slot = saved;
                return false;
            });
        case Node::Kind::Repeat:
            return repeat(node, node.min, node.max, x, backward, c);
        case Node::Kind::BackReference: {
            // A reference to a group that has not been set matches the empty string.
            const auto [start, end] = m_captures[node.index];
            if (start == kUnset)
                return c(x);
            const std::size_t length = end - start;
            // For example, a 3-code-point capture cannot be repeated forward when only 2 code
            // points remain after x.
            if (backward ? x < length : m_input.size() - x < length)
                return false;
            const std::size_t from = backward ? x - length : x;
            for (std::size_t i = 0; i < length; ++i) {
                const char32_t a = m_input[start + i];
                const char32_t b = m_input[from + i];
                if (a != b && !(node.ignore_case && fold(a) == fold(b)))
                    return false;
            }
            return c(backward ? x - length : x + length);
        }
        case Node::Kind::Start:
            return x == 0 && c(x);
        case Node::Kind::End:
            return x == m_input.size() && c(x);
        // The body runs with a continuation that always accepts, so only its first way of matching
        // is used, and later failures never backtrack into it. A positive lookaround keeps the
        // captures it set for the continuation; a negative one restores them.
        case Node::Kind::Look: {
            const auto saved = m_captures;
            const bool matched = m(*node.children[0], x, node.behind, [](std::size_t) { return true; });
            if (m_exhausted)
                return false;
            if (matched == node.negated) {
                m_captures = saved;
                return false;
            }
            if (node.negated)
                m_captures = saved;
            if (c(x))
                return true;
            m_captures = saved;
            return false;
        }
        }
        return false;
    }

    // `next` counts from the front going forward and from the back going backward. Each step
    // matches one child and passes the rest of the sequence on as the continuation.
    bool sequence(const Node& node, std::size_t next, std::size_t x, bool backward, Continuation c)
    {
        if (backward ? next == 0 : next == node.children.size())
            return c(x);
        const Node& child = *node.children[backward ? next - 1 : next];
        return m(child, x, backward,
                 [&](std::size_t y) { return sequence(node, backward ? next - 1 : next + 1, y, backward, c); });
    }

    // ECMAScript's RepeatMatcher: past the minimum an iteration that matches empty fails, and
    // every iteration starts with the groups inside the quantified atom unset.
    bool repeat(const Node& node, std::size_t min, std::size_t max, std::size_t x, bool backward, Continuation c)
    {
        // Once the maximum is used up, nothing more may be consumed and the continuation decides.
        if (max == 0)
            return c(x);
        // This runs after one iteration. With the minimum already met, an iteration that consumed
        // nothing is rejected, which stops "(a*)*" from looping forever at one position. Otherwise
        // min and max each drop by one, and an unbounded max stays unbounded.
        const auto d = [&](std::size_t y) {
            if (min == 0 && y == x)
                return false;
            return repeat(node, min == 0 ? 0 : min - 1, max == kUnbounded ? kUnbounded : max - 1, y, backward, c);
        };
        // The inner group slots are cleared before the iteration and put back if it fails, so a
        // failed attempt leaves the captures as they were.
        const auto iterate = [&] {
            const auto first = m_captures.begin() + static_cast<std::ptrdiff_t>(node.first_capture);
            const std::vector<std::pair<std::size_t, std::size_t>> saved(
                first, first + static_cast<std::ptrdiff_t>(node.capture_count));
            std::fill(first, first + static_cast<std::ptrdiff_t>(node.capture_count), std::pair{kUnset, kUnset});
            if (m(*node.children[0], x, backward, d))
                return true;
            std::copy(saved.begin(), saved.end(), m_captures.begin() + static_cast<std::ptrdiff_t>(node.first_capture));
            return false;
        };
        // Below the minimum, another iteration is required. Past it, a greedy repeat tries one
        // more iteration before handing over to the continuation, and a lazy repeat does the
        // reverse.
        if (min != 0)
            return iterate();
        if (!node.greedy) {
            if (c(x))
                return true;
            return !m_exhausted && iterate();
        }
        if (iterate())
            return true;
        return !m_exhausted && c(x);
    }

    std::u32string m_input;
    std::vector<std::pair<std::size_t, std::size_t>> m_captures;
    std::size_t m_steps = 0;
    std::size_t m_depth = 0;
    bool m_exhausted = false;
};

}  // namespace

BacktrackingRegexp::BacktrackingRegexp(std::unique_ptr<Node> root, std::size_t capture_count)
    : m_root(std::move(root)), m_capture_count(capture_count)
{
}

// The destructor is defined here, where Node is a complete type, so that std::unique_ptr<Node> can
// delete it.
BacktrackingRegexp::~BacktrackingRegexp() = default;

// Reader errors are passed on unchanged. The compiled tree is never modified afterwards, and each
// match call builds its own Matcher, so calls share no mutable state.
std::expected<std::shared_ptr<const BacktrackingRegexp>, UrlPatternError> BacktrackingRegexp::compile(
    std::string_view icu_source, bool ignore_case)
{
    Reader reader(icu_source, ignore_case);
    auto root = reader.run();
    if (!root)
        return std::unexpected(root.error());
    return std::shared_ptr<const BacktrackingRegexp>(new BacktrackingRegexp(std::move(*root), reader.capture_count()));
}

// Case-insensitivity does not affect the structural test, so the source is read without it. Source
// that cannot be read returns false.
bool BacktrackingRegexp::needs_ecmascript_semantics(std::string_view icu_source)
{
    Reader reader(icu_source, false);
    auto root = reader.run();
    return root && differs_from_icu(**root, false);
}

std::expected<bool, UrlPatternError> BacktrackingRegexp::match(std::string_view input,
                                                               std::vector<std::optional<std::string>>* groups) const
{
    // The input is decoded into code points, so every position and capture index below counts code
    // points, not bytes.
    std::u32string text;
    for (std::size_t pos = 0; pos < input.size();)
        text.push_back(next_code_point(input, pos));
    Matcher matcher(std::move(text), m_capture_count);
    const bool matched = matcher.run(*m_root);
    // Running out of budget is reported as an error even if a match had been found, so a partial
    // search is never taken as a result.
    if (matcher.exhausted())
        return std::unexpected(
            UrlPatternError{UrlPatternErrorCode::MatchLimit, "the match ran past its step or depth budget"});
    // `groups` is filled only on a match, in group-number order, with nullopt for groups that did
    // not take part. On a non-match it is left as it was.
    if (matched && groups) {
        groups->clear();
        for (const auto& [start, end] : matcher.captures()) {
            if (start == Matcher::kUnset) {
                groups->emplace_back(std::nullopt);
                continue;
            }
            std::string value;
            for (std::size_t i = start; i < end; ++i)
                append_code_point(value, matcher.input()[i]);
            groups->emplace_back(std::move(value));
        }
    }
    return matched;
}

}  // namespace vildra::url_pattern
