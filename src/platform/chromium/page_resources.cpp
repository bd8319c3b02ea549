/*
 * Gets the bytes of a resource that a page names by address, and keeps images as files in a folder
 * of limited size. A data: address is decoded on the spot; for others the engine is first asked
 * for the copy it holds for the frame, then told to load the address again, and that body is read
 * from a stream in pieces. The callback gets either the bytes with a type or the reason there are
 * none, and a body over the resource's limit is an error, not cut. Keeping a file is a separate,
 * synchronous step that goes by the bytes alone and ignores the type handed in with them.
 */
#include "platform/chromium/page_resources.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/chromium/engine_environment.h"
#include "support/base64.h"
#include "support/json_writer.h"
#include "support/mime.h"
#include "support/url.h"

namespace orv::platform::chromium {

namespace dom = simdjson::dom;

namespace {

// The engine reads resource bodies to us in pieces of this size.
constexpr int stream_chunk = 1 << 20;

std::string lower(std::string_view text) {
    std::string out(text);
    // The parameter is an unsigned char because tolower is undefined for negative values, which
    // bytes above 0x7F would be where char is signed.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::string too_large(std::size_t limit) { return "it is larger than " + std::to_string(limit) + " bytes"; }

// Reads one stream of the engine to its end, piece by piece, up to the resource's limit.
void read_stream(std::shared_ptr<Environment> environment, std::shared_ptr<PageResource> resource, std::string handle,
                 std::shared_ptr<DataUrl> data, std::function<void(Result<DataUrl>)> done) {
    // No offset is sent, so the engine goes on where the last read of this handle ended. That is
    // why the next piece is asked for only after the last has been appended.
    std::string params = "{\"handle\":" + json_string(handle) + ",\"size\":" + std::to_string(stream_chunk) + "}";
    const std::string session_id = resource->session_id;
    environment->send(
        "IO.read", std::move(params), session_id,
        [environment, resource, handle, data, done = std::move(done)](const Reply& reply) mutable {
            // The engine holds the stream until it is closed, so each way out of this callback
            // calls this first, except the one that reads on with the same handle.
            auto close = [&] {
                environment->send("IO.close", "{\"handle\":" + json_string(handle) + "}", resource->session_id);
            };
            std::string_view chunk;
            if (!reply || (*reply)["data"].get_string().get(chunk)) {
                close();
                done(fail(reply ? std::string("the engine sent no body") : reply.error().message));
                return;
            }
            bool base64 = false;
            bool eof = false;
            if ((*reply)["base64Encoded"].get_bool().get(base64))
                base64 = false;
            if ((*reply)["eof"].get_bool().get(eof))
                eof = true; // a reply without the mark ends the stream rather than looping
            // Each piece is decoded by itself and appended before the end mark is looked at, since
            // the last piece may carry data too.
            if (base64) {
                auto bytes = base64_decode(chunk);
                if (!bytes) {
                    close();
                    done(fail("the engine sent the resource malformed"));
                    return;
                }
                data->bytes.insert(data->bytes.end(), bytes->begin(), bytes->end());
            } else {
                data->bytes.insert(data->bytes.end(), chunk.begin(), chunk.end());
            }
            // Checked after every piece, so a huge body is given up early: with a limit of 2097152
            // bytes and full pieces of 1048576, two pieces still pass and the third ends the
            // reading. A body of exactly the limit is accepted.
            if (data->bytes.size() > resource->max_bytes) {
                close();
                done(fail(too_large(resource->max_bytes)));
                return;
            }
            if (!eof) {
                read_stream(environment, resource, handle, data, std::move(done));
                return;
            }
            close();
            // The type comes from the bytes, not from what the server declared, and is empty when
            // they are not recognised.
            data->mime = std::string(sniff_mime_type(data->bytes).value_or(""));
            done(std::move(*data));
        });
}

// Has the engine load the resource again for the frame.
void load_again(std::shared_ptr<Environment> environment, std::shared_ptr<PageResource> resource,
                std::function<void(Result<DataUrl>)> done) {
    // Unlike the probe of a failed page, this load may be answered from the cache and carries the
    // user's credentials, so that an image behind a login loads as it does in the page.
    std::string params = "{\"frameId\":" + json_string(resource->frame_id) + ",\"url\":" + json_string(resource->url) +
                         R"(,"options":{"disableCache":false,"includeCredentials":true}})";
    environment->send("Network.loadNetworkResource", std::move(params), resource->session_id,
                      [environment, resource, done = std::move(done)](const Reply& reply) mutable {
                          if (!reply) {
                              done(fail(reply.error().message));
                              return;
                          }
                          dom::element loaded;
                          bool success = false;
                          if ((*reply)["resource"].get(loaded) || loaded["success"].get_bool().get(success) ||
                              !success) {
                              std::string why(loaded.is_object() ? string_member(loaded, "netErrorName") : "");
                              done(fail(why.empty() ? std::string("the engine could not load it") : why));
                              return;
                          }
                          const std::string handle(string_member(loaded, "stream"));
                          if (handle.empty()) {
                              done(fail("the engine sent no body"));
                              return;
                          }
                          read_stream(environment, resource, handle, std::make_shared<DataUrl>(), std::move(done));
                      });
}

} // namespace

// Splits the address at its first comma into the type part and the body; later commas belong to
// the body. Without a comma, or with malformed base64, there is no result. For "data:;base64,QQ"
// the type part is ";base64", which leaves an empty type and so text/plain, and the body is padded
// to "QQ==", the single byte 0x41.
std::optional<DataUrl> decode_data_url(std::string_view url) {
    if (url.size() < 5 || lower(url.substr(0, 5)) != "data:")
        return std::nullopt;
    url.remove_prefix(5);
    const std::size_t comma = url.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    std::string meta = lower(url.substr(0, comma));
    std::string_view body = url.substr(comma + 1);
    // The fragment is cut before the percent signs are decoded, so an escaped # stays data:
    // "a%23b#c" becomes "a%23b" and then "a#b".
    if (const auto hash = body.find('#'); hash != std::string_view::npos)
        body = body.substr(0, hash);
    bool base64 = false;
    if (meta.ends_with(";base64")) {
        base64 = true;
        // 7 is the length of ";base64": "image/png;base64" has 16 characters and keeps the first
        // 9.
        meta.resize(meta.size() - 7);
    }
    DataUrl data;
    // Parameters such as the charset are dropped; without a semicolon the whole text is the type.
    data.mime = meta.substr(0, meta.find(';'));
    std::erase(data.mime, ' ');
    if (data.mime.empty())
        data.mime = "text/plain";
    const std::string decoded = percent_decode(body);
    if (!base64) {
        data.bytes = bytes_of(decoded);
        return data;
    }
    // White space is removed after percent decoding, so an escaped line break (%0A) goes too.
    std::string text;
    for (char c : decoded)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            text += c;
    // Browsers take base64 without its padding as well.
    while (text.size() % 4 != 0)
        text += '=';
    auto bytes = base64_decode(text);
    if (!bytes)
        return std::nullopt;
    data.bytes = std::move(*bytes);
    return data;
}

// For a data: address `done` runs before this returns; otherwise it runs from an engine reply, so
// callers must be ready for both. A data: address keeps the type it declares, while the other ways
// find it from the bytes.
void load_page_resource(const std::shared_ptr<Environment>& environment, PageResource resource,
                        std::function<void(Result<DataUrl>)> done) {
    const std::string& url = resource.url;
    if (url.size() >= 5 && lower(url.substr(0, 5)) == "data:") {
        auto data = decode_data_url(url);
        if (data && data->bytes.size() > resource.max_bytes)
            done(fail(too_large(resource.max_bytes)));
        else
            done(data ? Result<DataUrl>(std::move(*data)) : fail("its data: address is malformed"));
        return;
    }
    // `url` refers into `resource` and must not be used after this move; from here on the address
    // is read through `shared`.
    auto shared = std::make_shared<PageResource>(std::move(resource));
    std::string params = "{\"frameId\":" + json_string(shared->frame_id) + ",\"url\":" + json_string(shared->url) + "}";
    environment->send("Page.getResourceContent", std::move(params), shared->session_id,
                      [environment, shared, done = std::move(done)](const Reply& reply) mutable {
                          std::string_view content;
                          bool base64 = false;
                          if (!reply || (*reply)["content"].get_string().get(content)) {
                              // Only a missing copy leads to a second load. One that is malformed
                              // or too large is final.
                              load_again(environment, shared, std::move(done));
                              return;
                          }
                          if ((*reply)["base64Encoded"].get_bool().get(base64))
                              base64 = false;
                          DataUrl data;
                          if (base64) {
                              auto bytes = base64_decode(content);
                              if (!bytes) {
                                  done(fail("the engine sent the resource malformed"));
                                  return;
                              }
                              data.bytes = std::move(*bytes);
                          } else {
                              data.bytes = bytes_of(content);
                          }
                          if (data.bytes.size() > shared->max_bytes) {
                              done(fail(too_large(shared->max_bytes)));
                              return;
                          }
                          data.mime = std::string(sniff_mime_type(data.bytes).value_or(""));
                          done(std::move(data));
                      });
}

Result<std::string> keep_image_file(const std::string& folder, const DataUrl& image, std::size_t keep) {
    struct Kept {
        std::string_view mime;
        std::string_view extension;
    };
    // Looked up by the type found in the bytes; anything not listed is refused before the folder
    // is touched. Both names of the icon type share one extension.
    static constexpr Kept kept[] = {
        {"image/png", ".png"}, {"image/jpeg", ".jpg"},         {"image/gif", ".gif"},
        {"image/webp", ".webp"}, {"image/bmp", ".bmp"}, {"image/x-icon", ".ico"},
        {"image/vnd.microsoft.icon", ".ico"},
    };
    const std::string mime(sniff_mime_type(image.bytes).value_or(""));
    const auto type = std::ranges::find(kept, std::string_view(mime), &Kept::mime);
    if (type == std::end(kept))
        return fail("it is not an image the desktop shows (" + (mime.empty() ? std::string("unknown type") : mime) + ")");
    // Named after the contents (64-bit FNV-1a), so that the same image is kept once and a changed one
    // never takes an older one's name while the desktop may still read it.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // Changing the order of these two operations or the constants would give every image a new
    // name, and files already kept would no longer be found.
    for (std::uint8_t byte : image.bytes)
        hash = (hash ^ byte) * 0x100000001b3ull;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return fail("the folder " + folder + " could not be made: " + error.message());
    const fs::path path = fs::path(folder) / (std::string(name) + std::string(type->extension));
    // The name stands for the contents, so an existing file needs no writing. This way out also
    // skips the clearing below, which runs only after a new file was added.
    if (fs::exists(path, error)) {
        // Used again: it is the most recently used now.
        fs::last_write_time(path, fs::file_time_type::clock::now(), error);
        return path.string();
    }
    // Written under another name and renamed when complete, so that a half-written image never
    // stands under the final name. Both names are in one folder, which keeps the rename within one
    // file system.
    const fs::path partial = fs::path(folder) / (std::string(name) + ".part");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
        // Flushing brings out errors the buffer still hides; a failed open or write shows here as
        // well. The block closes the file before it is renamed.
        if (!out.flush()) {
            fs::remove(partial, error);
            return fail("the file " + partial.string() + " could not be written");
        }
    }
    fs::rename(partial, path, error);
    if (error) {
        fs::remove(partial, error);
        return fail("the file " + path.string() + " could not be written: " + error.message());
    }
    // The least recently used beyond `keep` go.
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code ignored;
        // Every regular file counts, whatever its name, so the folder must hold nothing else of
        // worth. A file whose time cannot be read gets the earliest time and is among the first to
        // go.
        if (entry.is_regular_file(ignored))
            files.emplace_back(entry.last_write_time(ignored), entry.path());
    }
    if (files.size() > keep) {
        std::ranges::sort(files, std::greater<>{}, &std::pair<fs::file_time_type, fs::path>::first);
        // The file just kept stays, whatever time the file system gave it.
        std::size_t kept = 1;
        // Newest first, with the count starting at 1 for the new file. With `keep` 3 and five
        // files, the new one and the two most recent others stay and two are removed. With `keep`
        // 0 the new file still stays.
        for (const auto& [time, file] : files) {
            if (file == path)
                continue;
            if (kept < keep)
                ++kept;
            else
                fs::remove(file, error);
        }
    }
    return path.string();
}

} // namespace orv::platform::chromium
