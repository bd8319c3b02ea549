#include "bridge/menu/menu_payload.h"

#include "bridge/commands/image_module.h"
#include "bridge/event_target.h"
#include "bridge/json_value_text.h"

#include <simdjson.h>

namespace orv::menu {

namespace dom = simdjson::dom;

namespace {

std::string in_backquotes(std::string_view text) { return "`" + std::string(text) + "`"; }

// For a value of the wrong JSON type only, giving for instance "invalid type: ..., expected a
// boolean". Right types with bad contents get other texts.
std::unexpected<Error> invalid_type(dom::element value, std::string_view expected) {
    return fail("invalid type: " + describe_json_value(value) + ", expected " + std::string(expected));
}

// Moves the error into a Result of another type; `result` must have failed and is used up by this.
template <typename T> std::unexpected<Error> failed(Result<T>& result) {
    return std::unexpected(std::move(result.error()));
}

// One parsed JSON text; the element stays valid as long as the document lives.
struct Document {
    // Owns the memory that `root` points into. Parsing another text with the same parser would
    // invalidate `root`.
    dom::parser parser;
    dom::element root;
};

// The document lives on the heap so that its address stays the same when the Result is moved; a
// simdjson element points back into its parser's document.
Result<std::unique_ptr<Document>> parse(std::string_view json) {
    auto document = std::make_unique<Document>();
    // simdjson reads in blocks beyond the end of the text and needs padding there, which a
    // string_view does not promise. This copy may go after parsing, as the parser keeps its own
    // strings.
    const simdjson::padded_string padded(json);
    if (auto error = document->parser.parse(padded).get(document->root))
        return fail(simdjson::error_message(error));
    return document;
}


Result<ItemKind> item_kind_from(dom::element value) {
    std::string_view name;
    // simdjson's get() returns an error code, so a true condition means failure, here that the
    // value is no string. The readers below use the same pattern.
    if (value.get_string().get(name))
        return invalid_type(value, "enum ItemKind");
    if (auto kind = item_kind_from_name(name))
        return *kind;
    // Used only for the error text; item_kind_from_name decides what is accepted. A new kind has
    // to be added here too, or the message will not list it.
    static constexpr std::string_view kinds[] = {"Menu", "MenuItem", "Predefined", "Submenu", "Check", "Icon"};
    return fail(unknown_variant_text(name, kinds));
}

Result<std::string> string_from(dom::element value) {
    std::string_view text;
    if (value.get_string().get(text))
        return invalid_type(value, "a string");
    // The view points into the parsed document, so the text is copied before the document goes.
    return std::string(text);
}

// Accepts true and false alone; 1 or "true" is a type error.
Result<bool> bool_from(dom::element value) {
    bool out = false;
    if (value.get_bool().get(out))
        return invalid_type(value, "a boolean");
    return out;
}

// A handler arrives as the text form of a channel reference. Only its callback id is kept; the
// channel itself is made later, when the item exists.
Result<CallbackId> handler_from(dom::element value) {
    std::string_view text;
    if (value.get_string().get(text))
        return invalid_type(value, "a string");
    auto reference = channel_reference_from_text(text);
    if (!reference)
        return std::unexpected(std::move(reference.error()));
    return reference->callback;
}

Result<IconArgument> icon_from(dom::element value) {
    // A text can only be a native icon's name: a file path is no icon here.
    std::string_view name;
    // Negated, so this branch is taken when the value is a string.
    if (!value.get_string().get(name)) {
        if (is_native_icon_name(name))
            return IconArgument{std::string(name)};
        return fail(std::string(no_icon_variant_text));
    }
    // The image reader takes JSON text, so the element is written out again. Its own error is
    // replaced by the general one, because the value fits neither form of icon.
    auto image = image_argument_from_json(simdjson::minify(value));
    if (!image)
        return fail(std::string(no_icon_variant_text));
    return IconArgument{std::move(*image)};
}

Result<std::vector<std::string>> strings_from(dom::element value) {
    dom::array array;
    if (value.get_array().get(array))
        return invalid_type(value, "a sequence");
    std::vector<std::string> out;
    // One element that is no string fails the whole list.
    for (dom::element item : array) {
        auto text = string_from(item);
        if (!text)
            return failed(text);
        out.push_back(std::move(*text));
    }
    return out;
}

// A member that is absent or null is not given; one of the wrong type fails with the reader's text.
template <typename T, typename Read>
Result<void> read_member(dom::object object, std::string_view key, std::optional<T>& target, Read read) {
    dom::element member;
    // The order matters: `member` may be asked for null only after the key was found. Both cases
    // report success and leave `target` as it was, so optionals that start empty stay empty.
    if (object.at_key(key).get(member) || member.is_null())
        return {};
    auto value = read(member);
    if (!value)
        return failed(value);
    target = std::move(*value);
    return {};
}

// The icon leaves through a separate parameter because it may name an image in the resource table,
// which is not at hand here. build_node resolves it and puts it into the metadata.
Result<AboutMetadata> about_from(dom::element value, std::optional<ImageArgument>& icon) {
    dom::object object;
    if (value.get_object().get(object))
        return invalid_type(value, "struct AboutMetadata");
    AboutMetadata about;
    // Pairs each JSON key with the member it fills, so that one loop handles these texts. The
    // pointers refer to the local `about` and are used before it is returned.
    const std::pair<std::string_view, std::optional<std::string>*> texts[] = {
        {"name", &about.name},         {"version", &about.version},   {"shortVersion", &about.short_version},
        {"comments", &about.comments}, {"copyright", &about.copyright}, {"license", &about.license},
        {"website", &about.website},   {"websiteLabel", &about.website_label}, {"credits", &about.credits},
    };
    for (const auto& [key, target] : texts)
        if (auto read = read_member(object, key, *target, string_from); !read)
            return failed(read);
    if (auto read = read_member(object, "authors", about.authors, strings_from); !read)
        return failed(read);
    // Unlike icon_from, this passes the image reader's own error on, and a native icon's name gets
    // no special treatment.
    auto read_icon = [](dom::element member) { return image_argument_from_json(simdjson::minify(member)); };
    if (auto read = read_member(object, "icon", icon, read_icon); !read)
        return failed(read);
    return about;
}

std::vector<std::string_view> predefined_names() {
    std::vector<std::string_view> names;
    // Relies on the enum running from 0 without gaps and ending with BringAllToFront. A kind added
    // after that one would be missing from the error text.
    for (int i = 0; i <= static_cast<int>(PredefinedKind::BringAllToFront); ++i)
        names.push_back(predefined_name(static_cast<PredefinedKind>(i)));
    return names;
}

// A predefined item's name as a text, or {"About": metadata or null}. The plain text "About" is taken as
// About without metadata.
Result<PredefinedArgument> predefined_from(dom::element value) {
    std::string_view name;
    if (!value.get_string().get(name)) {
        if (auto kind = predefined_from_name(name))
            return PredefinedArgument{*kind, std::nullopt, std::nullopt};
        return fail(unknown_variant_text(name, predefined_names()));
    }
    dom::object object;
    if (value.get_object().get(object))
        return invalid_type(value, "enum Predefined");
    // Also refuses the empty object, which is what makes taking the first member below valid.
    if (object.size() != 1)
        return fail("invalid value: map, expected map with a single key");
    const auto [tag, inner] = *object.begin();
    if (tag != "About") {
        // Separates two mistakes: a known name that takes no data, used as a key, and a name that
        // does not exist at all.
        if (predefined_from_name(tag))
            return fail("invalid type: map, expected unit variant Predefined::" + std::string(tag));
        return fail(unknown_variant_text(tag, predefined_names()));
    }
    PredefinedArgument out{PredefinedKind::About, std::nullopt, std::nullopt};
    // {"About": null} skips this and gives the same result as the text "About".
    if (!inner.is_null()) {
        auto about = about_from(inner, out.about_icon);
        if (!about)
            return failed(about);
        out.about = std::move(*about);
    }
    return out;
}

// Declared early because the readers are recursive: the members of a submenu include a list, whose
// elements are read by their members again.
Result<std::vector<ItemPayload>> item_list_from(dom::element value);

// The members a payload form reads, and those it cannot do without.
enum Member : unsigned {
    // One bit each, so a form can state its members and its required ones as sets joined with |.
    Handler = 1u << 0,
    Id = 1u << 1,
    Text = 1u << 2,
    Enabled = 1u << 3,
    Checked = 1u << 4,
    Accelerator = 1u << 5,
    Icon = 1u << 6,
    Item = 1u << 7,
    Items = 1u << 8,
};

// Members outside `members` are ignored, even when their type is wrong. Required ones are tested
// first, so a missing member is reported before a wrong type in another.
Result<ItemPayload> members_from(dom::object object, unsigned members, unsigned required) {
    struct Name {
        Member member;
        std::string_view key;
    };
    // The order here decides which missing field is named: with both `text` and `checked` absent,
    // the error is about `text`.
    static constexpr Name names[] = {{Handler, "handler"}, {Id, "id"},         {Text, "text"},
                                     {Enabled, "enabled"}, {Checked, "checked"}, {Accelerator, "accelerator"},
                                     {Icon, "icon"},       {Item, "item"},     {Items, "items"}};
    for (const Name& name : names) {
        dom::element member;
        // Null counts as missing for a required member, in line with read_member treating null as
        // not given.
        if ((required & name.member) && (object.at_key(name.key).get(member) || member.is_null()))
            return fail("missing field " + in_backquotes(name.key));
    }
    ItemPayload payload;
    Result<void> read;
    // The bit test comes first, so `read` is assigned only for members this form has, and a
    // failure seen here belongs to this member.
    if ((members & Handler) && !(read = read_member(object, "handler", payload.handler, handler_from)))
        return failed(read);
    if ((members & Id) && !(read = read_member(object, "id", payload.id, string_from)))
        return failed(read);
    if ((members & Text) && !(read = read_member(object, "text", payload.text, string_from)))
        return failed(read);
    if ((members & Enabled) && !(read = read_member(object, "enabled", payload.enabled, bool_from)))
        return failed(read);
    if ((members & Checked) && !(read = read_member(object, "checked", payload.checked, bool_from)))
        return failed(read);
    if ((members & Accelerator) && !(read = read_member(object, "accelerator", payload.accelerator, string_from)))
        return failed(read);
    if ((members & Icon) && !(read = read_member(object, "icon", payload.icon, icon_from)))
        return failed(read);
    if ((members & Item) && !(read = read_member(object, "item", payload.item, predefined_from)))
        return failed(read);
    if (members & Items) {
        // payload.items is a plain vector, so a local optional takes the result. An absent or null
        // list leaves it empty.
        std::optional<std::vector<ItemPayload>> items;
        if (!(read = read_member(object, "items", items, item_list_from)))
            return failed(read);
        if (items)
            payload.items = std::move(*items);
    }
    return payload;
}

// One element of an "items" list: the first form that fits, or nothing.
std::optional<ItemPayload> list_element_from(dom::element value) {
    dom::array array;
    if (!value.get_array().get(array)) {
        std::uint64_t rid = 0;
        // The size test comes first and guarantees both elements exist. The rid has to fit 32
        // bits: 4294967295 passes, 4294967296 does not, and the cast below therefore loses
        // nothing.
        if (array.size() != 2 || array.at(0).get_uint64().get(rid) || rid > 0xFFFFFFFFu)
            return std::nullopt;
        auto kind = item_kind_from(array.at(1).value_unsafe());
        if (!kind)
            return std::nullopt;
        ItemPayload payload;
        payload.form = ItemPayload::Form::Existing;
        payload.rid = static_cast<ResourceId>(rid);
        payload.existing_kind = *kind;
        return payload;
    }
    dom::object object;
    if (value.get_object().get(object))
        return std::nullopt;
    struct Form {
        ItemPayload::Form form;
        unsigned members;
        unsigned required;
    };
    // The order decides, because a form ignores members it does not know.
    // {"text":"Wrap","checked":true} fails Predefined for lack of `item` and is taken as Check;
    // were the plain Item form first, it would match on `text` alone and the check mark would be
    // lost. Item asks for the least and therefore comes last.
    static constexpr Form forms[] = {
        {ItemPayload::Form::Predefined, Item | Text, Item},
        {ItemPayload::Form::Check, Handler | Id | Text | Checked | Enabled | Accelerator, Text | Checked},
        {ItemPayload::Form::Icon, Handler | Id | Text | Enabled | Accelerator | Icon, Text | Icon},
        {ItemPayload::Form::Submenu, Id | Text | Enabled | Items | Icon, Text | Items},
        {ItemPayload::Form::Item, Handler | Id | Text | Enabled | Accelerator, Text},
    };
    for (const Form& form : forms) {
        // A form is passed over for a missing required member or for one of the wrong type. The
        // error is dropped, since a later form may still fit.
        auto payload = members_from(object, form.members, form.required);
        if (payload) {
            payload->form = form.form;
            return std::move(*payload);
        }
    }
    return std::nullopt;
}

Result<std::vector<ItemPayload>> item_list_from(dom::element value) {
    dom::array array;
    if (value.get_array().get(array))
        return invalid_type(value, "a sequence");
    std::vector<ItemPayload> items;
    for (dom::element element : array) {
        auto item = list_element_from(element);
        // The whole list fails with one fixed text when an element fits no form; the reasons of
        // the single attempts are not reported.
        if (!item)
            return fail(std::string(no_payload_variant_text));
        items.push_back(std::move(*item));
    }
    return items;
}

} // namespace

Result<ItemKind> read_item_kind(std::string_view json) {
    auto document = parse(json);
    if (!document)
        return failed(document);
    return item_kind_from((*document)->root);
}

Result<ItemPayload> read_new_options(std::string_view json) {
    auto document = parse(json);
    if (!document)
        return failed(document);
    dom::object object;
    if ((*document)->root.get_object().get(object))
        return invalid_type((*document)->root, "struct NewOptions");
    // Nothing is required, because what is needed depends on the kind, which is a separate
    // argument. The handler is left out of the set since it too comes separately.
    return members_from(object, Id | Text | Enabled | Checked | Accelerator | Icon | Item | Items, 0);
}

// An empty array is valid and gives an empty list.
Result<std::vector<ItemPayload>> read_item_list(std::string_view json) {
    auto document = parse(json);
    if (!document)
        return failed(document);
    return item_list_from((*document)->root);
}

Result<IconArgument> read_icon(std::string_view json) {
    auto document = parse(json);
    if (!document)
        return failed(document);
    return icon_from((*document)->root);
}

// Reads the same [rid, kind] pair as a list element, but since no other form is possible here,
// each failure gets its own exact text.
Result<std::pair<ResourceId, ItemKind>> read_item_reference(std::string_view json) {
    auto document = parse(json);
    if (!document)
        return failed(document);
    const dom::element root = (*document)->root;
    dom::array array;
    if (root.get_array().get(array))
        return invalid_type(root, "a tuple of size 2");
    if (array.size() != 2)
        return fail("invalid length " + std::to_string(array.size()) + ", expected a tuple of size 2");
    // Both elements may be taken without a check only because the length was tested above.
    const dom::element rid = array.at(0).value_unsafe();
    std::uint64_t id = 0;
    if (rid.get_uint64().get(id))
        return invalid_type(rid, "u32");
    if (id > 0xFFFFFFFFu)
        return fail("invalid value: " + describe_json_value(rid) + ", expected u32");
    auto kind = item_kind_from(array.at(1).value_unsafe());
    if (!kind)
        return failed(kind);
    return std::pair{static_cast<ResourceId>(id), *kind};
}

// Works on the caller's table, and the returned shared_ptr keeps the node alive while a command
// uses it. A wrong kind is answered as an invalid resource.
Result<std::shared_ptr<Node>> lookup(const ResourceTable& table, ResourceId rid, ItemKind kind) {
    auto node = table.get<Node>(rid);
    if (!node)
        return failed(node);
    // All menu objects share one type in the table; the kind the page states must be the object's own.
    if ((*node)->kind() != kind)
        return fail(invalid_resource_text(rid));
    return node;
}

// A native icon's name is kept as a name. An image argument is turned into the image itself, which
// can fail.
Result<ItemIcon> resolve_icon(const IconArgument& icon, const ResourceTable& table) {
    if (const auto* name = std::get_if<std::string>(&icon.value))
        return ItemIcon{*name};
    auto image = resolve_image(std::get<ImageArgument>(icon.value), table);
    if (!image)
        return failed(image);
    return ItemIcon{std::move(*image)};
}

namespace {

std::unexpected<Error> menu_error(const Error& error) { return fail("menu error: " + error.message); }

ItemKind kind_of(ItemPayload::Form form) {
    switch (form) {
    case ItemPayload::Form::Predefined:
        return ItemKind::Predefined;
    case ItemPayload::Form::Check:
        return ItemKind::Check;
    case ItemPayload::Form::Icon:
        return ItemKind::Icon;
    case ItemPayload::Form::Submenu:
        return ItemKind::Submenu;
    // build_items looks existing objects up and does not ask for their kind here; the case is
    // listed so that the switch names each form.
    case ItemPayload::Form::Existing:
    case ItemPayload::Form::Item:
        break;
    }
    return ItemKind::MenuItem;
}

} // namespace

Result<std::shared_ptr<Node>> build_node(ItemKind kind, const ItemPayload& payload, const ResourceTable& table,
                                         std::vector<HandlerRequest>& handlers) {
    auto node = make_node(kind, payload.id);
    const bool has_text = kind != ItemKind::Menu && kind != ItemKind::Predefined;
    const bool has_accelerator = kind == ItemKind::MenuItem || kind == ItemKind::Check || kind == ItemKind::Icon;
    if (has_text)
        node->text = payload.text.value_or("");
    if (kind != ItemKind::Menu)
        node->enabled = payload.enabled.value_or(true);
    if (kind == ItemKind::Check)
        node->checked = payload.checked.value_or(false);
    if (has_accelerator && payload.accelerator) {
        auto accelerator = parse_accelerator(*payload.accelerator);
        if (!accelerator)
            return menu_error(accelerator.error());
        node->accelerator = std::move(*accelerator);
    }
    if ((kind == ItemKind::Icon || kind == ItemKind::Submenu) && payload.icon) {
        auto icon = resolve_icon(*payload.icon, table);
        if (!icon)
            return failed(icon);
        node->icon = std::move(*icon);
    }
    if (kind == ItemKind::Predefined) {
        if (!payload.item)
            return fail("missing field `item`");
        node->predefined = payload.item->kind;
        node->about = payload.item->about;
        if (node->about && payload.item->about_icon) {
            auto icon = resolve_image(*payload.item->about_icon, table);
            if (!icon)
                return failed(icon);
            node->about->icon = std::move(*icon);
        }
        node->text = payload.text.value_or(predefined_default_text(node->predefined, node->about));
    }
    if (node->is_container() && !payload.items.empty()) {
        auto items = build_items(payload.items, table, handlers);
        if (!items)
            return failed(items);
        if (auto inserted = insert_children(*node, 0, *items); !inserted)
            return menu_error(inserted.error());
    }
    if (payload.handler)
        handlers.push_back(HandlerRequest{node->handle(), node->id(), *payload.handler});
    return node;
}

// Keeps the order of the payloads and stops at the first failure. New nodes built so far are then
// released; existing ones stay in the table.
Result<std::vector<std::shared_ptr<Node>>> build_items(const std::vector<ItemPayload>& items,
                                                       const ResourceTable& table,
                                                       std::vector<HandlerRequest>& handlers) {
    std::vector<std::shared_ptr<Node>> built;
    built.reserve(items.size());
    for (const ItemPayload& item : items) {
        // An existing object is shared, not copied, and no handler request is added for it, so
        // this list leaves its channel alone.
        auto node = item.form == ItemPayload::Form::Existing ? lookup(table, item.rid, item.existing_kind)
                                                             : build_node(kind_of(item.form), item, table, handlers);
        if (!node)
            return failed(node);
        built.push_back(std::move(*node));
    }
    return built;
}

} // namespace orv::menu
