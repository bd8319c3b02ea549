/*
 * Splits a pattern's constructor string into one pattern text per URL component.
 * parse_constructor_string tokenizes the text leniently and passes it to a state machine whose
 * state says which component is being read. Where the start of a stretch is ambiguous, the machine
 * scans ahead to the separator that settles it, goes back and reads the same tokens again in the
 * right state. Components are cut from the input by token offsets, so escapes and braces reach
 * each component's own parser unchanged.
 */
#include "support/url_pattern_internal.h"

namespace orv::url_pattern_detail {
namespace {

// In init no protocol has been found yet; in authority it is still open whether a user name or the
// host comes first. Neither has a field in PatternInit, so leaving them stores nothing.
enum class State {
    init,
    protocol,
    authority,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash,
    done
};

// Splits a constructor string such as "https://*.example.com/music/*" into its component patterns. It walks
// the leniently tokenized text once, tracking "{...}" groups so that separators inside a group do not end a
// component, and it leaves every check of a component's own syntax to the component's parser.
class ConstructorStringParser {
  public:
    // The tokens must come from this same input, because their byte offsets are used to cut it,
    // and must end with an end token. The input is held as a view and has to outlive the parser.
    ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
        : input_(input), tokens_(std::move(tokens)) {}

    Result<PatternInit> run() {
        while (token_index_ < tokens_.size()) {
            // change_state and rewind place the index themselves and set this to 0, so that the
            // token they land on is examined in the new state instead of being stepped over.
            token_increment_ = 1;
            if (tokens_[token_index_].type == TokenType::end) {
                if (state_ == State::init) {
                    // No protocol: the whole text is relative, starting at the pathname, search or hash.
                    rewind();
                    if (is_hash_prefix())
                        change_state(State::hash, 1);
                    else if (is_search_prefix())
                        change_state(State::search, 1);
                    else
                        change_state(State::pathname, 0);
                    token_index_ += token_increment_;
                    continue;
                }
                if (state_ == State::authority) {
                    // No "@" came, so what followed the slashes was the host.
                    rewind_and_set_state(State::hostname);
                    token_index_ += token_increment_;
                    continue;
                }
                change_state(State::done, 0);
                break;
            }
            if (is_group_open()) {
                ++group_depth_;
                token_index_ += token_increment_;
                continue;
            }
            // Tokens inside a group are passed over, so the "/" in "{a/b}" ends nothing. The
            // outermost "}" goes on to step, where no state reacts to it.
            if (group_depth_ > 0) {
                if (!is_group_close()) {
                    token_index_ += token_increment_;
                    continue;
                }
                --group_depth_;
            }
            if (auto stepped = step(); !stepped)
                return std::unexpected(std::move(stepped.error()));
            token_index_ += token_increment_;
        }
        if (result_.hostname && !result_.port)
            result_.port = "";
        return std::move(result_);
    }

  private:
    Result<void> step() {
        switch (state_) {
        case State::init:
            // A ":" counts only when the tokenizer did not read it as a group name. "data:foo"
            // holds the name "foo" and stays relative, while "data\:foo" gives the protocol "data"
            // and the pathname "foo".
            if (is_protocol_suffix())
                rewind_and_set_state(State::protocol);
            break;
        case State::protocol:
            if (is_protocol_suffix()) {
                auto special = protocol_matches_special_scheme(make_component_string());
                if (!special)
                    return std::unexpected(std::move(special.error()));
                protocol_matches_special_scheme_ = *special;
                // Three tokens are skipped for "://" and one for the colon alone. A special scheme
                // has a host even without slashes, so "https\:example.com" goes on to the
                // authority, where another scheme would go straight to the pathname.
                if (next_is_authority_slashes())
                    change_state(State::authority, 3);
                else if (protocol_matches_special_scheme_)
                    change_state(State::authority, 1);
                else
                    change_state(State::pathname, 1);
            }
            break;
        case State::authority:
            // Whichever separator comes first decides: an "@" means that the text began with a
            // user name, a "/", "?" or "#" that it was the host. Nothing has been stored yet, so
            // both cases read it again.
            if (is_identity_terminator())
                rewind_and_set_state(State::username);
            else if (is_pathname_start() || is_search_prefix() || is_hash_prefix())
                rewind_and_set_state(State::hostname);
            break;
        case State::username:
            if (is_password_prefix())
                change_state(State::password, 1);
            else if (is_identity_terminator())
                change_state(State::hostname, 1);
            break;
        case State::password:
            if (is_identity_terminator())
                change_state(State::hostname, 1);
            break;
        case State::hostname:
            if (is_ipv6_open())
                ++hostname_ipv6_bracket_depth_;
            else if (is_ipv6_close())
                --hostname_ipv6_bracket_depth_;
            else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0)
                change_state(State::port, 1);
            else if (is_pathname_start())
                change_state(State::pathname, 0);
            else if (is_search_prefix())
                change_state(State::search, 1);
            else if (is_hash_prefix())
                change_state(State::hash, 1);
            break;
        case State::port:
            if (is_pathname_start())
                change_state(State::pathname, 0);
            else if (is_search_prefix())
                change_state(State::search, 1);
            else if (is_hash_prefix())
                change_state(State::hash, 1);
            break;
        case State::pathname:
            if (is_search_prefix())
                change_state(State::search, 1);
            else if (is_hash_prefix())
                change_state(State::hash, 1);
            break;
        case State::search:
            if (is_hash_prefix())
                change_state(State::hash, 1);
            break;
        case State::hash:
        case State::done:
            break;
        }
        return {};
    }

    std::optional<std::string>* component(State state) {
        switch (state) {
        case State::protocol:
            return &result_.protocol;
        case State::username:
            return &result_.username;
        case State::password:
            return &result_.password;
        case State::hostname:
            return &result_.hostname;
        case State::port:
            return &result_.port;
        case State::pathname:
            return &result_.pathname;
        case State::search:
            return &result_.search;
        case State::hash:
            return &result_.hash;
        default:
            return nullptr;
        }
    }

    static bool is_one_of(State state, std::initializer_list<State> states) {
        for (State s : states) {
            if (s == state)
                return true;
        }
        return false;
    }

    // Ends the current component at the current token and starts `new_state` `skip` tokens later. Components
    // that the text passes over get the values an absolute URL implies: an empty hostname once the authority
    // is over, an empty (or, for special schemes, "/") pathname before a search or hash, and an empty search
    // before a hash.
    void change_state(State new_state, std::size_t skip) {
        if (auto* field = component(state_))
            *field = make_component_string();
        // Leaving init without a protocol means a relative pattern, whose skipped components stay
        // unset for the base URL to supply. On reaching done, the components not yet seen stay
        // unset and match anything.
        if (state_ != State::init && new_state != State::done) {
            using enum State;
            if (is_one_of(state_, {protocol, authority, username, password}) &&
                is_one_of(new_state, {port, pathname, search, hash}) && !result_.hostname)
                result_.hostname = "";
            if (is_one_of(state_, {protocol, authority, username, password, hostname, port}) &&
                is_one_of(new_state, {search, hash}) && !result_.pathname)
                result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
            if (is_one_of(state_, {protocol, authority, username, password, hostname, port, pathname}) &&
                new_state == hash && !result_.search)
                result_.search = "";
        }
        state_ = new_state;
        token_index_ += skip;
        component_start_ = token_index_;
        token_increment_ = 0;
    }

    void rewind() {
        token_index_ = component_start_;
        token_increment_ = 0;
    }
    void rewind_and_set_state(State state) {
        rewind();
        state_ = state;
    }

    const Token& safe_token(std::size_t index) const {
        return index < tokens_.size() ? tokens_[index] : tokens_.back();
    }

    // True when the token at `offset` from the current one is `value` written as plain text, not as part of
    // a pattern construct.
    bool is_non_special_pattern_char(std::size_t offset, std::string_view value) const {
        const Token& token = safe_token(token_index_ + offset);
        if (token.value != value)
            return false;
        return token.type == TokenType::character || token.type == TokenType::escaped_character ||
               token.type == TokenType::invalid_character;
    }

    bool is_protocol_suffix() const { return is_non_special_pattern_char(0, ":"); }
    bool next_is_authority_slashes() const {
        return is_non_special_pattern_char(1, "/") && is_non_special_pattern_char(2, "/");
    }
    bool is_identity_terminator() const { return is_non_special_pattern_char(0, "@"); }
    bool is_password_prefix() const { return is_non_special_pattern_char(0, ":"); }
    bool is_port_prefix() const { return is_non_special_pattern_char(0, ":"); }
    bool is_pathname_start() const { return is_non_special_pattern_char(0, "/"); }
    bool is_hash_prefix() const { return is_non_special_pattern_char(0, "#"); }
    bool is_ipv6_open() const { return is_non_special_pattern_char(0, "["); }
    bool is_ipv6_close() const { return is_non_special_pattern_char(0, "]"); }
    bool is_group_open() const { return tokens_[token_index_].type == TokenType::open; }
    bool is_group_close() const { return tokens_[token_index_].type == TokenType::close; }

    // A "?" begins the search unless it is the modifier of the group or wildcard right before it.
    bool is_search_prefix() const {
        // A bare "?" is tokenized as other_modifier, so this test catches the escaped form:
        // "/a*\?x" starts a search, while in "/a*?x" the "?" makes the wildcard optional.
        if (is_non_special_pattern_char(0, "?"))
            return true;
        if (tokens_[token_index_].value != "?")
            return false;
        if (token_index_ == 0)
            return true;
        const TokenType previous = safe_token(token_index_ - 1).type;
        return previous != TokenType::name && previous != TokenType::regexp && previous != TokenType::close &&
               previous != TokenType::asterisk;
    }

    // The index of an escaped token is that of its backslash, so a component that ends at "\:"
    // does not keep the backslash.
    std::string make_component_string() const {
        const std::size_t start = safe_token(component_start_).index;
        const std::size_t end = tokens_[token_index_].index;
        return std::string(input_.substr(start, end - start));
    }

    std::string_view input_;
    std::vector<Token> tokens_;
    PatternInit result_;
    std::size_t component_start_ = 0;
    std::size_t token_index_ = 0;
    std::size_t token_increment_ = 1;
    int group_depth_ = 0;
    int hostname_ipv6_bracket_depth_ = 0;
    bool protocol_matches_special_scheme_ = false;
    State state_ = State::init;
};

} // namespace

Result<PatternInit> parse_constructor_string(std::string_view input) {
    auto tokens = tokenize(input, TokenizePolicy::lenient);
    if (!tokens)
        return std::unexpected(std::move(tokens.error()));
    return ConstructorStringParser(input, std::move(*tokens)).run();
}

} // namespace orv::url_pattern_detail
