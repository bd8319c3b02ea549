/*
 * Turns a POST on the IPC scheme into an InvokeMessage and hands it to the router; an OPTIONS
 * request is answered on the spot. handle() makes its cheap checks first (method, webview, body
 * size), then has parse_ipc_head() read the URL and headers, asks the router's admit(), and only
 * then lets read_ipc_payload() take the body. Most calls do all this in one pass, while a large
 * JSON body travels to the parser thread and back to the main thread, where `alive_` and the
 * document id are checked before routing. parse_ipc_request() joins the head and payload steps
 * with no admission between them. Errors travel as Result texts, which handle() sends as
 * plain-text 500 answers.
 */
#include "bridge/ipc_scheme.h"

#include "bridge/reply.h"
#include "support/call_limits.h"
#include "support/unicode.h"
#include "support/worker_pool.h"

#include <simdjson.h>

namespace orv {

namespace {

// The token alphabet of HTTP headers. The separators '/', ';', '=' and '"' are outside it, which
// is what makes token_length() stop at them. The ranges are compared directly, so the locale has
// no say.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_space(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// Gives 0 when no token starts at the front, which callers take as a syntax error, and text.size()
// when the token runs to the end, so a caller must compare with the size before it looks at the
// character that follows.
std::size_t token_length(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_token_char(text[n]))
        ++n;
    return n;
}

// A media type, "type/subtype" followed by parameters ("; name=value", the value a token or a quoted
// string). Returns the bare type in lower case; parameters are checked and then ignored, so a charset does
// not change which payload kind a body is.
std::optional<std::string> media_type_essence(std::string_view text) {
    text = trim(text);
    std::size_t type = token_length(text);
    if (type == 0 || type >= text.size() || text[type] != '/')
        return std::nullopt;
    std::size_t subtype = token_length(text.substr(type + 1));
    if (subtype == 0)
        return std::nullopt;
    std::string essence(text.substr(0, type + 1 + subtype));
    for (char& c : essence) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    std::string_view rest = text.substr(type + 1 + subtype);
    // Each round takes one "; name=value" off the front of `rest`, so the loop ends. A lone ';' at
    // the end is accepted: "application/json;" gives "application/json", while "application/json
    // x" fails.
    while (true) {
        rest = trim(rest);
        if (rest.empty())
            return essence;
        if (rest.front() != ';')
            return std::nullopt;
        rest = trim(rest.substr(1));
        if (rest.empty())
            return essence;
        std::size_t name = token_length(rest);
        if (name == 0 || name >= rest.size() || rest[name] != '=')
            return std::nullopt;
        rest.remove_prefix(name + 1);
        if (rest.starts_with('"')) {
            std::size_t i = 1;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // value. A backslash in last place carries `i` one past the end, hence the >= in the
            // check that follows.
            while (i < rest.size() && rest[i] != '"')
                i += rest[i] == '\\' ? 2 : 1;
            if (i >= rest.size())
                return std::nullopt;
            rest.remove_prefix(i + 1);
        } else {
            std::size_t value = token_length(rest);
            // Only an unquoted value has to hold something: "charset=" fails here, while
            // charset="" went through the quoted branch.
            if (value == 0)
                return std::nullopt;
            rest.remove_prefix(value);
        }
    }
}

// Replaces each maximal ill-formed subsequence of UTF-8 by U+FFFD, as a lossy UTF-8 decoder does.
std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        std::string_view rest = bytes;
        // Decodes from a copy, so that on failure `bytes` still starts at the bad sequence; on
        // success the difference in size is the length of the sequence just read.
        if (next_code_point(rest)) {
            out.append(bytes.data(), bytes.size() - rest.size());
            bytes = rest;
            continue;
        }
        // The lead byte plus every continuation byte that could still have completed a valid sequence.
        auto lead = static_cast<unsigned char>(bytes[0]);
        // The length the lead byte announces. Stray continuation bytes and the leads 0xC0 and
        // 0xC1, which begin no valid sequence, count as 1.
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
        if (lead > 0xF4)
            length = 1;
        std::size_t taken = 1;
        while (taken < length && taken < bytes.size()) {
            auto byte = static_cast<unsigned char>(bytes[taken]);
            // After four of the leads the second byte has a narrower range, which keeps out
            // overlong forms, surrogates and values above U+10FFFF. So E2 82 41 gives one U+FFFD
            // and then 'A', but ED A0 80 gives three, since A0 is above 9F and cannot follow ED.
            unsigned char low = 0x80, high = 0xBF;
            if (taken == 1) {
                if (lead == 0xE0)
                    low = 0xA0;
                else if (lead == 0xED)
                    high = 0x9F;
                else if (lead == 0xF0)
                    low = 0x90;
                else if (lead == 0xF4)
                    high = 0x8F;
            }
            if (byte < low || byte > high)
                break;
            ++taken;
        }
        out += "\xEF\xBF\xBD";
        // `taken` is at least 1, so each round makes progress.
        bytes.remove_prefix(taken);
    }
    return out;
}

// The URL path without its leading "/", percent-decoded.
std::string command_of(std::string_view url) {
    std::string path;
    if (auto parsed = parse_url(url)) {
        path = parsed->path;
    } else {
        // A URL in scheme form always parses; keep the text after the authority should one not.
        std::size_t authority = url.find("://");
        std::size_t start = url.find('/', authority == std::string_view::npos ? 0 : authority + 3);
        if (start != std::string_view::npos)
            path = url.substr(start, url.find_first_of("?#", start) - start);
    }
    std::string_view view = path;
    // The slash goes before decoding, so an encoded one in the command survives: "/%2Fa" becomes
    // "/a".
    if (view.starts_with('/'))
        view.remove_prefix(1);
    // Decoding can yield bytes that are not UTF-8, such as from "%FF"; the lossy step comes after
    // it so that the command is well-formed text.
    return utf8_lossy(percent_decode(view));
}

// The header to read and the refusal for each way it can fail, in the order read_id() checks them.
// The members are views, so they must refer to text that outlives the call, as the literals passed
// here do.
struct IdTexts {
    std::string_view header;
    std::string_view missing;
    std::string_view not_string;
    std::string_view not_numeric;
};

Result<CallbackId> read_id(const std::vector<HttpHeader>& headers, const IdTexts& texts) {
    const std::string* value = find_header(headers, texts.header);
    if (!value)
        return fail(std::string(texts.missing));
    if (!is_visible_header_text(*value))
        return fail(std::string(texts.not_string));
    auto id = parse_decimal_u32(*value);
    if (!id)
        return fail(std::string(texts.not_numeric));
    return *id;
}

// Builds the plain-text answers of handle(). The CORS headers are needed on errors as well, or the
// page could not read the text.
SchemeResponse text_response(std::uint16_t status, std::string_view text) {
    SchemeResponse response;
    response.status = status;
    response.headers.push_back({"Content-Type", "text/plain"});
    response.body.assign(text.begin(), text.end());
    add_ipc_cors_headers(response.headers);
    return response;
}

} // namespace

// The order of the steps is visible to pages: when several headers are wrong, the first check that
// fails picks the text. With both the invoke key and Origin missing, the answer names the key.
Result<IpcRequestHead> parse_ipc_head(const SchemeRequest& request) {
    IpcRequestHead head;
    InvokeMessage& message = head.message;
    message.command = command_of(request.url);

    // Two forms are kept: the bare type to compare, and the header as written for the refusal.
    // "Text/HTML; charset=x" is compared as "text/html" but quoted whole. Without a header of
    // visible text, the body counts as bytes.
    std::string content_type = "application/octet-stream";
    std::string content_type_text = content_type;
    if (const std::string* header = find_header(request.headers, "Content-Type");
        header && is_visible_header_text(*header)) {
        auto essence = media_type_essence(*header);
        if (!essence)
            return fail("unknown content type");
        content_type = std::move(*essence);
        content_type_text = std::string(trim(*header));
    }

    const std::string* key = find_header(request.headers, "Fenra-Invoke-Key");
    if (!key)
        return fail("missing Fenra-Invoke-Key header");
    if (!is_visible_header_text(*key))
        return fail("Fenra invoke key header value must be a string");
    message.invoke_key = *key;

    const std::string* origin = find_header(request.headers, "Origin");
    if (!origin)
        return fail("missing Origin header");
    if (!is_visible_header_text(*origin))
        return fail("Origin header value must be a string");
    auto origin_url = parse_url(*origin);
    if (!origin_url)
        return fail("Origin header is not a valid URL");
    message.origin = std::move(*origin_url);

    auto callback = read_id(request.headers, {"Fenra-Callback", "missing Fenra-Callback header",
                                              "Fenra callback header value must be a string",
                                              "Fenra callback header value must be a numeric string"});
    if (!callback)
        return std::unexpected(std::move(callback.error()));
    message.callback = *callback;
    auto error = read_id(request.headers, {"Fenra-Error", "missing Fenra-Error header",
                                           "Fenra error header value must be a string",
                                           "Fenra error header value must be a numeric string"});
    if (!error)
        return std::unexpected(std::move(error.error()));
    message.error = *error;

    // Which payload the body is depends on the header alone, so a type that is neither fails here.
    if (content_type != "application/octet-stream" && content_type != "application/json")
        return fail("content type " + content_type_text + " is not implemented");
    head.content_type = std::move(content_type);

    // Copied last, so a request that fails a check does not pay for it.
    message.headers = request.headers;
    return head;
}

Result<InvokePayload> read_ipc_payload(std::string_view content_type, std::vector<std::uint8_t> body) {
    // Everything but JSON is taken as raw bytes; parse_ipc_head() has already turned down types
    // other than the two known ones.
    if (content_type != "application/json")
        return InvokePayload::from_raw(std::move(body));
    // The parser reports an empty text as an error, so a JSON call without a body is given an
    // empty object instead.
    if (body.empty())
        return InvokePayload::from_json("{}");
    // One copy, with room for the parser's padding after it: the parser reads the text in place.
    std::string text;
    // The capacity must be reserved before the parse: `false` tells the parser not to make its own
    // padded copy, so it may read up to SIMDJSON_PADDING bytes past the end of the text.
    text.reserve(body.size() + simdjson::SIMDJSON_PADDING);
    text.assign(body.begin(), body.end());
    body = std::vector<std::uint8_t>(); // released: the text is the copy kept
    {
        // Parsed only to find out whether the text is valid. The tree is dropped at the end of
        // this block, before the text is moved into the payload.
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (auto fault = parser.parse(text.data(), text.size(), false).get(root))
            return fail(simdjson::error_message(fault));
    }
    return InvokePayload::from_json(std::move(text));
}

Result<InvokeMessage> parse_ipc_request(const SchemeRequest& request) {
    auto head = parse_ipc_head(request);
    if (!head)
        return std::unexpected(std::move(head.error()));
    // The request is const here, so the body is copied; handle() moves it instead.
    auto payload = read_ipc_payload(head->content_type, request.body);
    if (!payload)
        return std::unexpected(std::move(payload.error()));
    head->message.payload = std::move(*payload);
    return std::move(head->message);
}

IpcSchemeHandler::IpcSchemeHandler(BridgeHost& host, Router& router) : host_(host), router_(router) {}

// The flag is a plain bool that the posted tasks read on the main thread, so the handler has to be
// destroyed on that thread too.
IpcSchemeHandler::~IpcSchemeHandler() {
    // Parses under way finish (the pool runs what it holds); what they post finds the handler gone.
    *alive_ = false;
}

void IpcSchemeHandler::handle(SchemeRequest request, SchemeResponder respond) {
    if (request.method == "OPTIONS") {
        SchemeResponse response;
        response.status = 200;
        // Calls carry headers of their own, such as Fenra-Callback, and a browser sends these
        // across origins only once the preflight allows them.
        response.headers.push_back({"Access-Control-Allow-Headers", "*"});
        add_ipc_cors_headers(response.headers);
        respond(std::move(response));
        return;
    }
    if (request.method != "POST") {
        respond(text_response(405, "only POST and OPTIONS are allowed"));
        return;
    }
    if (!host_.has_webview(request.webview_label)) {
        respond(text_response(500, "failed to acquire webview reference"));
        return;
    }
    // A body of exactly max_call_body bytes still passes.
    if (request.body.size() > max_call_body) {
        respond(text_response(500, body_too_large_text));
        return;
    }
    auto head = parse_ipc_head(request);
    if (!head) {
        respond(text_response(500, head.error().message));
        return;
    }
    // Refers into `head`, so it must not be used once `head` has been moved into the parser's job;
    // that branch returns before the last lines use it.
    InvokeMessage& message = head->message;
    const Router::Admission admission =
        router_.admit(message.command, message.invoke_key, message.origin, request.webview_label);
    // `respond` is not called for a dropped call.
    if (admission.kind == Router::Admission::Kind::Drop)
        return;
    if (admission.kind == Router::Admission::Kind::Refuse) {
        // A refusal takes the path of a command's reply, so it is shaped like a rejected call and
        // not like the plain-text errors above.
        scheme_responder(std::move(respond))(InvokeReply::reject(admission.refusal));
        return;
    }

    // Raw bodies stay on this thread at any size, as there is nothing in them to parse.
    if (head->content_type == "application/json" && request.body.size() >= ipc_parse_off_main) {
        if (!parser_)
            parser_ = std::make_unique<WorkerPool>(1);
        // Noted before the body leaves this thread, to be compared on return. 0 stands for no id
        // at both ends.
        const std::uint64_t document = host_.document_id(request.webview_label).value_or(0);
        // The job owns its data, as `request` ends with this call. It reaches host_ through `this`
        // from the parser's thread, which holds because the pool is a member and finishes its jobs
        // while it is destroyed.
        parser_->submit([this, alive = alive_, head = std::move(*head), body = std::move(request.body),
                         label = std::move(request.webview_label), document,
                         respond = std::move(respond)]() mutable {
            auto payload = read_ipc_payload(head.content_type, std::move(body));
            // Shared because the task posted below is not mutable: its captures are const, yet the
            // message behind the pointer can still be moved out.
            auto message = std::make_shared<InvokeMessage>(std::move(head.message));
            std::string fault;
            if (payload)
                message->payload = std::move(*payload);
            else
                fault = std::move(payload.error().message);
            // Even a parse error is answered from the main thread, after the same checks as a good
            // call.
            host_.post_to_main([this, alive, message, fault = std::move(fault), label = std::move(label), document,
                                respond = std::move(respond)] {
                // Has to come first: host_ and router_ are reached through `this`.
                if (!*alive)
                    return;
                // A document that has gone while its body was read: the call would be taken as the next
                // document's.
                if (!host_.has_webview(label) || host_.document_id(label).value_or(0) != document)
                    respond(text_response(500, calling_document_gone_text));
                else if (!fault.empty())
                    respond(text_response(500, fault));
                else
                    router_.route(std::move(*message), label, scheme_responder(respond));
            });
        });
        return;
    }
    auto payload = read_ipc_payload(head->content_type, std::move(request.body));
    if (!payload) {
        respond(text_response(500, payload.error().message));
        return;
    }
    message.payload = std::move(*payload);
    // Only the body has been moved out of `request` on this path, so the label is still intact.
    router_.route(std::move(message), request.webview_label, scheme_responder(std::move(respond)));
}

SchemeHandler IpcSchemeHandler::scheme_handler() {
    return [this](SchemeRequest request, SchemeResponder respond) {
        handle(std::move(request), std::move(respond));
    };
}

} // namespace orv
