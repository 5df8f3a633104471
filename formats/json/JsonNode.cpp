// Memory hooks, creators, lookups and editing of the JSON core.
#include <cstdlib>
#include <cstring>

#include "formats/json/JsonCore.h"
#include "formats/json/JsonMemory.h"

namespace {

// Process-wide hooks read on every Allocate and Release; JsonInitHooks overwrites each member in
// place.
JsonHooks g_hooks = {std::malloc, std::free};

// ASCII-only case folding; bytes from 0x80 up compare as they are.
unsigned char FoldCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// Two null keys are equal; a null key differs from any text.
bool KeysEqual(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    // Compares folded bytes until the first mismatch or until both reach the NUL together, so
    // "Key" and "kEY" are equal, while "ab" against "abc" fails at the third byte (0 against 'c').
    for (;; ++a, ++b) {
        unsigned char ca = FoldCase(static_cast<unsigned char>(*a));
        unsigned char cb = FoldCase(static_cast<unsigned char>(*b));
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// NewNode zeroes the node, so a fresh typed node has null links, key and string, and sign 0, which
// reads as unsigned for integers.
JsonNode* NewTyped(int type) {
    JsonNode* node = jsoncore::NewNode();
    if (node != nullptr) node->type = type;
    return node;
}

// Links `node` after the last child of `parent`.
void AppendChild(JsonNode* parent, JsonNode* node) {
    // Walks to the last child on every call, so appending n members costs O(n) each; `node->next`
    // is left as it is, so callers pass unlinked nodes.
    JsonNode* last = parent->child;
    if (last == nullptr) {
        parent->child = node;
        return;
    }
    while (last->next != nullptr) last = last->next;
    last->next = node;
    node->previous = last;
}

// Shallow copy that shares `child` and `stringValue`; the reference flag makes JsonDelete skip
// them. The key is cleared because JsonDelete releases keys even on references, and sharing it
// would free it twice.
JsonNode* ReferenceCopy(const JsonNode* node) {
    JsonNode* copy = jsoncore::NewNode();
    if (copy == nullptr) return nullptr;
    *copy = *node;
    copy->key = nullptr;
    copy->next = copy->previous = nullptr;
    copy->type |= JSON_IS_REFERENCE;
    return copy;
}

// Puts `replacement` where `old` is and frees `old`.
void SwapIn(JsonNode* parent, JsonNode* old, JsonNode* replacement) {
    // The neighbours are read from `old` before it is freed.
    replacement->next = old->next;
    replacement->previous = old->previous;
    if (replacement->next != nullptr) replacement->next->previous = replacement;
    if (parent->child == old) {
        parent->child = replacement;
    } else if (replacement->previous != nullptr) {
        replacement->previous->next = replacement;
    }
    // Cleared so JsonDelete frees only `old` and not the siblings that followed it.
    old->next = old->previous = nullptr;
    JsonDelete(old);
}

// Clears the node's own links so a detached node can be freed alone or linked elsewhere.
void Unlink(JsonNode* parent, JsonNode* node) {
    if (node->previous != nullptr) node->previous->next = node->next;
    if (node->next != nullptr) node->next->previous = node->previous;
    if (parent->child == node) parent->child = node->next;
    node->next = node->previous = nullptr;
}

// Keeps the last linked node so each element is added in O(1). A null `values` or a `count` of 0
// or less gives an empty array; a failed element frees the array with the elements built so far.
template <typename Value, typename MakeNode>
JsonNode* MakeArray(const Value* values, int count, MakeNode make) {
    JsonNode* array = JsonCreateArray();
    if (array == nullptr) return nullptr;
    JsonNode* previous = nullptr;
    for (int i = 0; values != nullptr && i < count; ++i) {
        JsonNode* node = make(values[i]);
        if (node == nullptr) {
            JsonDelete(array);
            return nullptr;
        }
        jsoncore::LinkAfter(array, previous, node);
        previous = node;
    }
    return array;
}

}  // namespace

namespace jsoncore {

void* Allocate(std::size_t size) { return g_hooks.allocate(size); }
void Release(void* pointer) { g_hooks.release(pointer); }

// Allocates length + 1 bytes for the terminator: "ab" with length 2 takes 3 bytes; a zero length
// yields just "".
char* CopyText(const char* text, std::size_t length) {
    char* copy = static_cast<char*>(Allocate(length + 1));
    if (copy == nullptr) return nullptr;
    if (length > 0) std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// Measures with strlen, so `text` must not be null.
char* CopyText(const char* text) { return CopyText(text, std::strlen(text)); }

// Zeroing leaves type 0 (JSON_FALSE) until the caller sets one.
JsonNode* NewNode() {
    auto* node = static_cast<JsonNode*>(Allocate(sizeof(JsonNode)));
    if (node != nullptr) std::memset(node, 0, sizeof(JsonNode));
    return node;
}

// A null `last` means the list is empty; `node->next` is not touched, relying on zeroed nodes.
void LinkAfter(JsonNode* parent, JsonNode* last, JsonNode* node) {
    if (last == nullptr) {
        parent->child = node;
    } else {
        last->next = node;
        node->previous = last;
    }
}

}  // namespace jsoncore

// Each hook falls back to its default independently of the other.
void JsonInitHooks(const JsonHooks* hooks) {
    g_hooks.allocate = (hooks != nullptr && hooks->allocate != nullptr) ? hooks->allocate : std::malloc;
    g_hooks.release = (hooks != nullptr && hooks->release != nullptr) ? hooks->release : std::free;
}

// Iterates over siblings but recurses into children, so stack depth follows nesting depth.
void JsonDelete(JsonNode* node) {
    while (node != nullptr) {
        JsonNode* next = node->next;
        bool reference = (node->type & JSON_IS_REFERENCE) != 0;
        if (!reference && node->child != nullptr) JsonDelete(node->child);
        if (!reference && node->stringValue != nullptr) jsoncore::Release(node->stringValue);
        if (node->key != nullptr) jsoncore::Release(node->key);
        jsoncore::Release(node);
        node = next;
    }
}

int JsonGetArraySize(const JsonNode* node) {
    if (node == nullptr) return 0;
    int count = 0;
    for (const JsonNode* child = node->child; child != nullptr; child = child->next) ++count;
    return count;
}

// A negative index skips the loop and yields the first child; index 2 with two children runs off
// the end and yields null.
JsonNode* JsonGetArrayItem(const JsonNode* node, int index) {
    if (node == nullptr) return nullptr;
    JsonNode* child = node->child;
    while (child != nullptr && index > 0) {
        --index;
        child = child->next;
    }
    return child;
}

// Stops at the first match, so of duplicate keys only the earliest is found.
JsonNode* JsonGetObjectItem(const JsonNode* node, const char* key) {
    if (node == nullptr) return nullptr;
    JsonNode* child = node->child;
    while (child != nullptr && !KeysEqual(child->key, key)) child = child->next;
    return child;
}

JsonNode* JsonCreateNull() { return NewTyped(JSON_NULL); }
JsonNode* JsonCreateTrue() { return NewTyped(JSON_TRUE); }
JsonNode* JsonCreateFalse() { return NewTyped(JSON_FALSE); }
// Any non-zero flag, such as 5 or -1, gives a true node.
JsonNode* JsonCreateBool(int flag) { return NewTyped(flag != 0 ? JSON_TRUE : JSON_FALSE); }
JsonNode* JsonCreateArray() { return NewTyped(JSON_ARRAY); }
JsonNode* JsonCreateObject() { return NewTyped(JSON_OBJECT); }

JsonNode* JsonCreateDouble(double value, int sign) {
    JsonNode* node = NewTyped(JSON_DOUBLE);
    if (node != nullptr) {
        node->doubleValue = value;
        node->sign = sign;
    }
    return node;
}

JsonNode* JsonCreateInt(std::uint64_t value, int sign) {
    JsonNode* node = NewTyped(JSON_INT);
    if (node != nullptr) {
        node->intValue = value;
        node->sign = sign;
    }
    return node;
}

// The node is created first; if copying the text fails, JsonDelete frees it with its null string.
JsonNode* JsonCreateString(const char* text) {
    JsonNode* node = NewTyped(JSON_STRING);
    if (node == nullptr) return nullptr;
    node->stringValue = jsoncore::CopyText(text != nullptr ? text : "");
    if (node->stringValue == nullptr) {
        JsonDelete(node);
        return nullptr;
    }
    return node;
}

// Each unsigned int becomes a double node carrying the given sign flag.
JsonNode* JsonCreateIntArray(const unsigned int* numbers, int sign, int count) {
    return MakeArray(numbers, count, [sign](unsigned int n) { return JsonCreateDouble(n, sign); });
}

JsonNode* JsonCreateFloatArray(const float* numbers, int count) {
    return MakeArray(numbers, count, [](float n) { return JsonCreateDouble(n, -1); });
}

JsonNode* JsonCreateDoubleArray(const double* numbers, int count) {
    return MakeArray(numbers, count, [](double n) { return JsonCreateDouble(n, -1); });
}

JsonNode* JsonCreateStringArray(const char* const* texts, int count) {
    return MakeArray(texts, count, [](const char* text) { return JsonCreateString(text); });
}

void JsonAddItemToArray(JsonNode* parent, JsonNode* node) {
    if (parent == nullptr || node == nullptr) return;
    AppendChild(parent, node);
}

// Inserts before the current first child, which then points back at the new head.
void JsonAddItemToArrayHead(JsonNode* parent, JsonNode* node) {
    if (parent == nullptr || node == nullptr) return;
    node->previous = nullptr;
    node->next = parent->child;
    if (parent->child != nullptr) parent->child->previous = node;
    parent->child = node;
}

// Ownership of `node` is taken even on failure: if the key copy fails the node is freed. A
// previous key is released so a node moved from another object does not leak its old name; a null
// key gives a member only a null-key lookup finds.
void JsonAddItemToObject(JsonNode* parent, const char* key, JsonNode* node) {
    if (parent == nullptr || node == nullptr) return;
    char* copy = key != nullptr ? jsoncore::CopyText(key) : nullptr;
    if (key != nullptr && copy == nullptr) {
        JsonDelete(node);  // out of memory: the member cannot be named
        return;
    }
    if (node->key != nullptr) jsoncore::Release(node->key);
    node->key = copy;
    AppendChild(parent, node);
}

void JsonAddItemReferenceToArray(JsonNode* parent, JsonNode* node) {
    if (parent == nullptr || node == nullptr) return;
    JsonAddItemToArray(parent, ReferenceCopy(node));
}

void JsonAddItemReferenceToObject(JsonNode* parent, const char* key, JsonNode* node) {
    if (parent == nullptr || node == nullptr) return;
    JsonAddItemToObject(parent, key, ReferenceCopy(node));
}

// The detached node is returned unlinked and now belongs to the caller.
JsonNode* JsonDetachItemFromArray(JsonNode* parent, int index) {
    if (parent == nullptr) return nullptr;
    JsonNode* child = JsonGetArrayItem(parent, index);
    if (child != nullptr) Unlink(parent, child);
    return child;
}

void JsonDeleteItemFromArray(JsonNode* parent, int index) { JsonDelete(JsonDetachItemFromArray(parent, index)); }

JsonNode* JsonDetachItemFromObject(JsonNode* parent, const char* key) {
    JsonNode* child = JsonGetObjectItem(parent, key);
    if (child != nullptr) Unlink(parent, child);
    return child;
}

void JsonDeleteItemFromObject(JsonNode* parent, const char* key) { JsonDelete(JsonDetachItemFromObject(parent, key)); }

// Members are moved into a new chain in their original order. Example: members a, B, c, b with key
// "b" return B then b, and the parent keeps a then c.
JsonNode* JsonDetachItemsFromObject(JsonNode* parent, const char* key) {
    if (parent == nullptr) return nullptr;
    JsonNode* first = nullptr;
    JsonNode* last = nullptr;
    for (JsonNode* child = parent->child; child != nullptr;) {
        // Captured first because Unlink clears `child->next`.
        JsonNode* next = child->next;
        if (KeysEqual(child->key, key)) {
            Unlink(parent, child);
            if (last != nullptr) {
                last->next = child;
                child->previous = last;
            } else {
                first = child;
            }
            last = child;
        }
        child = next;
    }
    return first;
}

// A null node leaves the tree as it was; a missing index frees `node` and reports false.
bool JsonReplaceItemInArray(JsonNode* parent, int index, JsonNode* node) {
    if (node == nullptr) return false;
    JsonNode* old = JsonGetArrayItem(parent, index);
    if (old == nullptr) {
        JsonDelete(node);
        return false;
    }
    SwapIn(parent, old, node);
    return true;
}

bool JsonReplaceItemInObject(JsonNode* parent, const char* key, JsonNode* node) {
    if (node == nullptr) return false;
    JsonNode* old = JsonGetObjectItem(parent, key);
    // The key is copied before any change, so a failed copy leaves the tree intact. The new member
    // takes the key as searched, not the old spelling: replacing "id" over a member "ID" renames
    // it "id".
    char* copy = (old != nullptr && key != nullptr) ? jsoncore::CopyText(key) : nullptr;
    if (old == nullptr || (key != nullptr && copy == nullptr)) {
        JsonDelete(node);
        return false;
    }
    if (node->key != nullptr) jsoncore::Release(node->key);
    node->key = copy;
    SwapIn(parent, old, node);
    return true;
}
