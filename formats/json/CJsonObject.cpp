// CJsonObject: life cycle, access and editing.
//
// Error texts, exact: "json data is null!" (no node to work on),
// "not a json object! json array?" (key operation on a non-object),
// "not a json array! json object?" (index operation on a non-array),
// "prase json string error at " + the text from the failing byte (parse),
// "create sub empty object error!" and "create sub empty array error!".
#include "formats/json/CJsonObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace {

const char kNoData[] = "json data is null!";
const char kNotObject[] = "not a json object! json array?";
const char kNotArray[] = "not a json array! json object?";
const char kParseError[] = "prase json string error at ";

// Texts from the core's printers, released as they were allocated.
std::string TakeText(char* text) {
    // A null text from a printer gives "", and nothing is freed.
    if (text == nullptr) return std::string();
    std::string result(text);
    JsonFreeText(text);
    return result;
}

// Folds only ASCII A–Z, so "Name" and "nAME" match, while bytes outside that range must be equal.
// RetireKeyViews uses it, so a key edit retires cached views of every spelling that differs only
// in case.
bool SameKeyIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return false;
    }
    return true;
}

// A negative index maps to view-cache slot 0; the index passed to the core is left unchanged.
std::uint32_t CacheIndex(int index) { return index < 0 ? 0u : static_cast<std::uint32_t>(index); }

// Gathers the node and all of its descendants. It does not walk below a node flagged
// JSON_IS_REFERENCE. The recursion depth equals the nesting depth.
void CollectNodes(const JsonNode* node, std::unordered_set<const JsonNode*>& nodes) {
    nodes.insert(node);
    if ((node->type & JSON_IS_REFERENCE) != 0) return;
    for (const JsonNode* child = node->child; child != nullptr; child = child->next) CollectNodes(child, nodes);
}

// Objects, arrays, null and a missing node all give "". Integers are printed with their sign, for
// example "-5" or "5000000000". Doubles use %e when the magnitude is below 1e-6 or above 1e9,
// otherwise %f. So 0.5 gives "0.500000", 2e9 gives "2.000000e+09", and 0.0 gives "0.000000e+00".
std::string ValueText(const JsonNode* node) {
    if (node == nullptr) return std::string();
    char text[128];
    switch (node->type) {
        case JSON_STRING: return node->stringValue != nullptr ? node->stringValue : "";
        case JSON_INT: {
            // The sign field of -1 marks an int64 stored as its unsigned bit pattern, which is
            // what MakeSigned writes.
            if (node->sign == -1) {
                auto value = static_cast<std::int64_t>(node->intValue);
                if (value >= INT32_MIN && value <= INT32_MAX) {
                    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
                } else {
                    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
                }
            } else if (node->intValue < (std::uint64_t{1} << 32)) {
                std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(node->intValue));
            } else {
                std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(node->intValue));
            }
            return text;
        }
        case JSON_DOUBLE: {
            double magnitude = std::fabs(node->doubleValue);
            std::snprintf(text, sizeof text, (magnitude < 1.0e-6 || magnitude > 1.0e9) ? "%e" : "%f",
                          node->doubleValue);
            return text;
        }
        case JSON_TRUE: return "true";
        case JSON_FALSE: return "false";
        default: return std::string();
    }
}

// Typed reads: each accepts only its own node kind.
bool ReadNode(const JsonNode* node, std::string& value) {
    // A number node is not converted to text. On every false return from these readers, `value` is
    // left as it was.
    if (node == nullptr || node->type != JSON_STRING) return false;
    value = node->stringValue != nullptr ? node->stringValue : "";
    return true;
}
template <typename Integer>
bool ReadInteger(const JsonNode* node, Integer& value) {
    // Example: an intValue of 5000000000 read into an int32 keeps the low 32 bits, 5000000000 −
    // 4294967296 = 705032704.
    if (node == nullptr || node->type != JSON_INT) return false;
    value = static_cast<Integer>(node->intValue);  // the low bits, as wide as the out value
    return true;
}
bool ReadNode(const JsonNode* node, std::int32_t& value) { return ReadInteger(node, value); }
bool ReadNode(const JsonNode* node, std::uint32_t& value) { return ReadInteger(node, value); }
bool ReadNode(const JsonNode* node, std::int64_t& value) { return ReadInteger(node, value); }
bool ReadNode(const JsonNode* node, std::uint64_t& value) { return ReadInteger(node, value); }
bool ReadNode(const JsonNode* node, bool& value) {
    if (node == nullptr || (node->type != JSON_TRUE && node->type != JSON_FALSE)) return false;
    value = node->type == JSON_TRUE;
    return true;
}
// Only a JSON_DOUBLE node is accepted, so an integer node fails here and in the float reader.
bool ReadNode(const JsonNode* node, double& value) {
    if (node == nullptr || node->type != JSON_DOUBLE) return false;
    value = node->doubleValue;
    return true;
}
bool ReadNode(const JsonNode* node, float& value) {
    double wide = 0.0;
    if (!ReadNode(node, wide)) return false;
    value = static_cast<float>(wide);
    return true;
}
// A sub-document read takes a node of any kind; `value` parses a copy of its
// indented text.
bool ReadNode(const JsonNode* node, CJsonObject& value) {
    // Parse clears `value` first, so a failed re-parse leaves it empty with the error text set.
    if (node == nullptr) return false;
    std::string text = TakeText(JsonPrint(node));
    return value.Parse(text);
}

// Scalar node makers; each returns null when the core cannot allocate.
auto MakeString(const std::string& value) {
    return [&value] { return JsonCreateString(value.c_str()); };
}
// Stores the int64 bit pattern with sign -1. Example: -1 is stored as all ones, and ValueText
// prints it back as "-1".
auto MakeSigned(std::int64_t value) {
    return [value] { return JsonCreateInt(static_cast<std::uint64_t>(value), -1); };
}
auto MakeUnsigned(std::uint64_t value) {
    return [value] { return JsonCreateInt(value, 1); };
}
auto MakeBool(bool value) {
    return [value] { return JsonCreateBool(value ? 1 : 0); };
}
auto MakeDouble(double value) {
    return [value] { return JsonCreateDouble(value, -1); };
}

}  // namespace

// Each owned tree has one registry. Parse and CreateRoot create it, and CacheView hands the same
// shared_ptr to every borrowed view beneath it, nested ones included. Edits search it for views
// whose node is about to be freed.
struct CJsonObject::ViewRegistry {
    std::vector<CJsonObject*> views;

    void Add(CJsonObject* view) { views.push_back(view); }
    // Erase-remove drops every copy of the pointer.
    void Remove(CJsonObject* view) { views.erase(std::remove(views.begin(), views.end(), view), views.end()); }
};

CJsonObject::CJsonObject() = default;

// On a parse failure the object stays empty and m_strLastError holds the parse error.
CJsonObject::CJsonObject(const std::string& text) { Parse(text); }

CJsonObject::CJsonObject(const CJsonObject* other) {
    if (other != nullptr) Parse(other->ToString());
}

// Copies by printing and re-parsing, so the copy owns a separate tree and a separate registry,
// even when `other` is a borrowed view.
CJsonObject::CJsonObject(const CJsonObject& other) { Parse(other.ToString()); }

// The node is borrowed, not owned. The view joins a registry only through CacheView.
CJsonObject::CJsonObject(JsonNode* node) : m_pBorrowedNode(node) {}

CJsonObject::~CJsonObject() { Clear(); }

// Parse clears this object before reading its argument, and `other` may be a view that the clear
// deletes, so the text is taken first.
CJsonObject& CJsonObject::operator=(const CJsonObject& other) {
    std::string text = other.ToString();  // before Clear: `other` may be one of our views
    Parse(text);
    return *this;
}

// Compares unformatted text, so members in a different order compare unequal, and two empty
// objects compare equal.
bool CJsonObject::operator==(const CJsonObject& other) const { return ToString() == other.ToString(); }

// Clear comes first and deletes this object's cached views. A fresh registry is then created for
// the new tree.
bool CJsonObject::Parse(const std::string& text) {
    Clear();
    m_pOwnedRoot = JsonParse(text.c_str());
    if (m_pOwnedRoot == nullptr) {
        RecordParseError();
        return false;
    }
    m_pViewRegistry = std::make_shared<ViewRegistry>();
    return true;
}

void CJsonObject::Clear() {
    // A borrowed view leaves the shared registry first, so that later edits no longer find it.
    if (m_pBorrowedNode != nullptr && m_pViewRegistry != nullptr) m_pViewRegistry->Remove(this);
    m_pBorrowedNode = nullptr;
    // Cached child views are deleted here; each child's own Clear removes it from the registry.
    for (auto& entry : m_mapIndexViews) delete entry.second;
    for (auto& entry : m_mapKeyViews) delete entry.second;
    for (CJsonObject* view : m_vecRetiredViews) delete view;
    m_mapIndexViews.clear();
    m_mapKeyViews.clear();
    m_vecRetiredViews.clear();
    if (m_pOwnedRoot != nullptr) {
        JsonDelete(m_pOwnedRoot);
        m_pOwnedRoot = nullptr;
    }
    m_pViewRegistry.reset();
}

// A view made for a missing member or index is empty as well.
bool CJsonObject::IsEmpty() const { return m_pOwnedRoot == nullptr && m_pBorrowedNode == nullptr; }

bool CJsonObject::IsArray() const {
    const JsonNode* node = Current();
    return node != nullptr && node->type == JSON_ARRAY;
}

std::string CJsonObject::ToString() const {
    return Current() == nullptr ? "" : TakeText(JsonPrintUnformatted(Current()));
}

std::string CJsonObject::ToFormattedString() const {
    return Current() == nullptr ? "" : TakeText(JsonPrint(Current()));
}

// Returns null unless the current node is an object.
JsonNode* CJsonObject::Member(const std::string& key) const {
    const JsonNode* node = Current();
    if (node == nullptr || node->type != JSON_OBJECT) return nullptr;
    return JsonGetObjectItem(node, key.c_str());
}

JsonNode* CJsonObject::Element(int index) const {
    const JsonNode* node = Current();
    if (node == nullptr || node->type != JSON_ARRAY) return nullptr;
    return JsonGetArrayItem(node, index);
}

// Only a view that holds a node joins the parent's registry. A view made on a missing member stays
// empty and unregistered.
CJsonObject& CJsonObject::CacheView(CJsonObject* view) {
    if (view->m_pBorrowedNode != nullptr && m_pViewRegistry != nullptr) {
        view->m_pViewRegistry = m_pViewRegistry;
        m_pViewRegistry->Add(view);
    }
    return *view;
}

// Views are cached per exact key, so repeated calls return the same object. A view of a missing
// member is cached too, and it sees a later Add only after RetireKeyViews drops that entry, which
// every key edit does.
CJsonObject& CJsonObject::operator[](const std::string& key) {
    auto found = m_mapKeyViews.find(key);
    if (found != m_mapKeyViews.end()) return *found->second;
    JsonNode* member = Member(key);
    // Views are allocated here and owned by this object's maps until RetireKeyViews,
    // RetireIndexView(sFrom) or Clear moves or deletes them.
    auto* view = member != nullptr ? new CJsonObject(member) : new CJsonObject();
    m_mapKeyViews[key] = view;
    return CacheView(view);
}

CJsonObject& CJsonObject::operator[](int index) {
    std::uint32_t slot = CacheIndex(index);
    auto found = m_mapIndexViews.find(slot);
    if (found != m_mapIndexViews.end()) return *found->second;
    JsonNode* element = Element(index);
    auto* view = element != nullptr ? new CJsonObject(element) : new CJsonObject();
    m_mapIndexViews[slot] = view;
    return CacheView(view);
}

// Gives the value as text, with "" for a missing member, an object or an array.
std::string CJsonObject::operator()(const std::string& key) const { return ValueText(Member(key)); }
std::string CJsonObject::operator()(int index) const { return ValueText(Element(index)); }

// Returns 0 for an object, an empty object, or a view of a missing element.
int CJsonObject::GetArraySize() const { return IsArray() ? JsonGetArraySize(Current()) : 0; }

// Copies the subtree into `value`, which then owns it apart from this tree.
bool CJsonObject::Get(const std::string& key, CJsonObject& value) const { return ReadNode(Member(key), value); }
bool CJsonObject::Get(int index, CJsonObject& value) const { return ReadNode(Element(index), value); }

bool CJsonObject::Get(const std::string& key, std::string& value) const { return ReadNode(Member(key), value); }
bool CJsonObject::Get(const std::string& key, std::int32_t& value) const { return ReadNode(Member(key), value); }
bool CJsonObject::Get(const std::string& key, std::uint32_t& value) const { return ReadNode(Member(key), value); }
bool CJsonObject::Get(const std::string& key, std::int64_t& value) const { return ReadNode(Member(key), value); }
bool CJsonObject::Get(const std::string& key, std::uint64_t& value) const { return ReadNode(Member(key), value); }
bool CJsonObject::Get(const std::string& key, bool& value) const { return ReadNode(Member(key), value); }
bool CJsonObject::Get(const std::string& key, float& value) const { return ReadNode(Member(key), value); }
bool CJsonObject::Get(const std::string& key, double& value) const { return ReadNode(Member(key), value); }
bool CJsonObject::Get(int index, std::string& value) const { return ReadNode(Element(index), value); }
bool CJsonObject::Get(int index, std::int32_t& value) const { return ReadNode(Element(index), value); }
bool CJsonObject::Get(int index, std::uint32_t& value) const { return ReadNode(Element(index), value); }
bool CJsonObject::Get(int index, std::int64_t& value) const { return ReadNode(Element(index), value); }
bool CJsonObject::Get(int index, std::uint64_t& value) const { return ReadNode(Element(index), value); }
bool CJsonObject::Get(int index, bool& value) const { return ReadNode(Element(index), value); }
bool CJsonObject::Get(int index, float& value) const { return ReadNode(Element(index), value); }
bool CJsonObject::Get(int index, double& value) const { return ReadNode(Element(index), value); }

// --- editing -------------------------------------------------------------

bool CJsonObject::CreateRoot(int type) {
    // Any type other than JSON_ARRAY gives an object.
    m_pOwnedRoot = type == JSON_ARRAY ? JsonCreateArray() : JsonCreateObject();
    if (m_pOwnedRoot == nullptr) {
        m_strLastError = kNoData;
        return false;
    }
    m_pViewRegistry = std::make_shared<ViewRegistry>();
    return true;
}

// Deep-copies by printing and re-parsing. When the text does not parse, the error is recorded and
// null is returned, and the Add or Replace fails.
JsonNode* CJsonObject::CopyOf(const CJsonObject& value) {
    std::string text = value.ToString();
    JsonNode* node = JsonParse(text.c_str());
    if (node == nullptr) RecordParseError();
    return node;
}

void CJsonObject::RecordParseError() {
    const char* position = JsonGetErrorPtr();
    m_strLastError = kParseError;
    if (position != nullptr) m_strLastError += position;
}

// Leaves the view empty. Its own cached children are detached separately, because their nodes lie
// in the same doomed subtree and they share the registry.
void CJsonObject::Detach() {
    if (m_pViewRegistry != nullptr) m_pViewRegistry->Remove(this);
    m_pViewRegistry.reset();
    m_pBorrowedNode = nullptr;
}

// Called before a subtree is freed or replaced. It detaches every registered view whose borrowed
// node lies inside the subtree, so no view is left pointing at freed nodes. This object and views
// that own a root are skipped.
void CJsonObject::InvalidateViewsOf(const JsonNode* subtree) {
    if (subtree == nullptr || m_pViewRegistry == nullptr) return;
    std::unordered_set<const JsonNode*> doomed;
    CollectNodes(subtree, doomed);
    // The list is copied because Detach erases from it while this loop walks it.
    std::vector<CJsonObject*> views = m_pViewRegistry->views;  // Detach edits the list
    for (CJsonObject* view : views) {
        if (view != this && view->m_pOwnedRoot == nullptr && doomed.count(view->m_pBorrowedNode) != 0) view->Detach();
    }
}

// Retired views are kept, not deleted, so references that callers took from operator[] stay valid
// objects until Clear. The next operator[] builds a fresh view.
void CJsonObject::RetireKeyViews(const std::string& key) {
    for (auto entry = m_mapKeyViews.begin(); entry != m_mapKeyViews.end();) {
        if (SameKeyIgnoringCase(entry->first, key)) {
            m_vecRetiredViews.push_back(entry->second);
            entry = m_mapKeyViews.erase(entry);
        } else {
            ++entry;
        }
    }
}

// Insertions and deletions shift every later index, so all cached views from `first` up are
// retired. Example: cached slots 0, 2 and 5 with index 2 deleted retires 2 and 5 and keeps 0.
void CJsonObject::RetireIndexViewsFrom(std::uint32_t first) {
    for (auto entry = m_mapIndexViews.lower_bound(first); entry != m_mapIndexViews.end();) {
        m_vecRetiredViews.push_back(entry->second);
        entry = m_mapIndexViews.erase(entry);
    }
}

void CJsonObject::RetireIndexView(std::uint32_t index) {
    auto entry = m_mapIndexViews.find(index);
    if (entry == m_mapIndexViews.end()) return;
    m_vecRetiredViews.push_back(entry->second);
    m_mapIndexViews.erase(entry);
}

// Returns null with the error text set when there is no node or the node is of the other kind.
JsonNode* CJsonObject::EditTarget(int type) {
    JsonNode* node = Current();
    if (node == nullptr) {
        m_strLastError = kNoData;
        return nullptr;
    }
    if (node->type != type) {
        m_strLastError = type == JSON_OBJECT ? kNotObject : kNotArray;
        return nullptr;
    }
    return node;
}

// An empty object becomes a root of the needed kind on its first Add. Replace and Delete use
// EditTarget instead and never create a root.
JsonNode* CJsonObject::AddTarget(int type) {
    if (Current() == nullptr && !CreateRoot(type)) return nullptr;
    return EditTarget(type);
}

template <typename MakeNode>
JsonNode* CJsonObject::AppendMember(const std::string& key, MakeNode make, const char* makeError) {
    JsonNode* node = AddTarget(JSON_OBJECT);
    if (node == nullptr) return nullptr;
    JsonNode* item = make();
    if (item == nullptr) {
        if (makeError != nullptr) m_strLastError = makeError;
        return nullptr;
    }
    JsonAddItemToObject(node, key.c_str(), item);
    RetireKeyViews(key);
    return node;
}

template <typename MakeNode>
bool CJsonObject::AddMember(const std::string& key, MakeNode make) {
    JsonNode* node = AppendMember(key, make, nullptr);
    return node != nullptr && JsonGetObjectItem(node, key.c_str()) != nullptr;
}

template <typename MakeNode>
bool CJsonObject::ReplaceMember(const std::string& key, MakeNode make) {
    // Fails when the key is missing, deleting the new item so it does not leak. Views of the old
    // subtree are detached before the replace frees it.
    JsonNode* node = EditTarget(JSON_OBJECT);
    if (node == nullptr) return false;
    JsonNode* item = make();
    if (item == nullptr) return false;
    JsonNode* old = JsonGetObjectItem(node, key.c_str());
    if (old == nullptr) {
        JsonDelete(item);
        return false;
    }
    InvalidateViewsOf(old);
    JsonReplaceItemInObject(node, key.c_str(), item);
    RetireKeyViews(key);
    return JsonGetObjectItem(node, key.c_str()) != nullptr;
}

template <typename MakeNode>
bool CJsonObject::AddElement(bool asFirst, MakeNode make) {
    JsonNode* node = AddTarget(JSON_ARRAY);
    if (node == nullptr) return false;
    JsonNode* item = make();
    if (item == nullptr) return false;
    int before = JsonGetArraySize(node);
    if (asFirst) {
        JsonAddItemToArrayHead(node, item);
        RetireIndexViewsFrom(0);
    } else {
        JsonAddItemToArray(node, item);
        RetireIndexViewsFrom(static_cast<std::uint32_t>(before));
    }
    return JsonGetArraySize(node) > before;
}

template <typename MakeNode>
bool CJsonObject::ReplaceElement(int index, MakeNode make) {
    JsonNode* node = EditTarget(JSON_ARRAY);
    if (node == nullptr) return false;
    JsonNode* item = make();
    if (item == nullptr) return false;
    // A missing element gives null, which InvalidateViewsOf ignores.
    InvalidateViewsOf(JsonGetArrayItem(node, index));
    JsonReplaceItemInArray(node, index, item);
    RetireIndexView(CacheIndex(index));
    return JsonGetArrayItem(node, index) != nullptr;
}

// These report success once the node is handed to the object, without
// looking the member up again as AddMember does.
bool CJsonObject::AddEmptySubObject(const std::string& key) {
    // The core's constructor function is passed directly as the maker.
    return AppendMember(key, JsonCreateObject, "create sub empty object error!") != nullptr;
}

bool CJsonObject::AddEmptySubArray(const std::string& key) {
    return AppendMember(key, JsonCreateArray, "create sub empty array error!") != nullptr;
}

// Returns true even when no member has the key.
bool CJsonObject::Delete(const std::string& key) {
    JsonNode* node = EditTarget(JSON_OBJECT);
    if (node == nullptr) return false;
    InvalidateViewsOf(JsonGetObjectItem(node, key.c_str()));
    JsonDeleteItemFromObject(node, key.c_str());
    RetireKeyViews(key);
    return true;
}

bool CJsonObject::DeleteAll(const std::string& key) {
    JsonNode* node = EditTarget(JSON_OBJECT);
    if (node == nullptr) return false;
    // Every member with the key comes back as a single chain, linked through next.
    JsonNode* removed = JsonDetachItemsFromObject(node, key.c_str());
    for (JsonNode* member = removed; member != nullptr; member = member->next) InvalidateViewsOf(member);
    JsonDelete(removed);
    RetireKeyViews(key);
    return true;
}

// Returns true even for an index outside the array. Later elements shift down, so views from the
// index upward are retired.
bool CJsonObject::Delete(int index) {
    JsonNode* node = EditTarget(JSON_ARRAY);
    if (node == nullptr) return false;
    InvalidateViewsOf(JsonGetArrayItem(node, index));
    JsonDeleteItemFromArray(node, index);
    RetireIndexViewsFrom(CacheIndex(index));
    return true;
}

// The second argument is ignored.
bool CJsonObject::AddBoolElement(bool value, bool) { return AddElement(false, MakeBool(value)); }

// --- the value overloads -------------------------------------------------

bool CJsonObject::Add(const std::string& key, const CJsonObject& value) {
    // Captures by reference; the deep copy is made inside AddMember, only after the target checks
    // pass.
    return AddMember(key, [&] { return CopyOf(value); });
}
bool CJsonObject::Add(const std::string& key, const std::string& value) { return AddMember(key, MakeString(value)); }
bool CJsonObject::Add(const std::string& key, std::int32_t value) { return AddMember(key, MakeSigned(value)); }
bool CJsonObject::Add(const std::string& key, std::uint32_t value) { return AddMember(key, MakeUnsigned(value)); }
bool CJsonObject::Add(const std::string& key, std::int64_t value) { return AddMember(key, MakeSigned(value)); }
bool CJsonObject::Add(const std::string& key, std::uint64_t value) { return AddMember(key, MakeUnsigned(value)); }
// The second argument is ignored, here and in the other bool overloads.
bool CJsonObject::Add(const std::string& key, bool value, bool) { return AddMember(key, MakeBool(value)); }
bool CJsonObject::Add(const std::string& key, float value) { return AddMember(key, MakeDouble(value)); }
bool CJsonObject::Add(const std::string& key, double value) { return AddMember(key, MakeDouble(value)); }

bool CJsonObject::Replace(const std::string& key, const CJsonObject& value) {
    return ReplaceMember(key, [&] { return CopyOf(value); });
}
bool CJsonObject::Replace(const std::string& key, const std::string& value) {
    return ReplaceMember(key, MakeString(value));
}
bool CJsonObject::Replace(const std::string& key, std::int32_t value) { return ReplaceMember(key, MakeSigned(value)); }
bool CJsonObject::Replace(const std::string& key, std::uint32_t value) {
    return ReplaceMember(key, MakeUnsigned(value));
}
bool CJsonObject::Replace(const std::string& key, std::int64_t value) { return ReplaceMember(key, MakeSigned(value)); }
bool CJsonObject::Replace(const std::string& key, std::uint64_t value) {
    return ReplaceMember(key, MakeUnsigned(value));
}
bool CJsonObject::Replace(const std::string& key, bool value, bool) { return ReplaceMember(key, MakeBool(value)); }
bool CJsonObject::Replace(const std::string& key, float value) { return ReplaceMember(key, MakeDouble(value)); }
bool CJsonObject::Replace(const std::string& key, double value) { return ReplaceMember(key, MakeDouble(value)); }

// Appends a deep copy to the array, making this object an array root if it is empty.
bool CJsonObject::Add(const CJsonObject& value) {
    return AddElement(false, [&] { return CopyOf(value); });
}
bool CJsonObject::Add(const std::string& value) { return AddElement(false, MakeString(value)); }
bool CJsonObject::Add(std::int32_t value) { return AddElement(false, MakeSigned(value)); }
bool CJsonObject::Add(std::uint32_t value) { return AddElement(false, MakeUnsigned(value)); }
bool CJsonObject::Add(std::int64_t value) { return AddElement(false, MakeSigned(value)); }
bool CJsonObject::Add(std::uint64_t value) { return AddElement(false, MakeUnsigned(value)); }
bool CJsonObject::Add(float value) { return AddElement(false, MakeDouble(value)); }
bool CJsonObject::Add(double value) { return AddElement(false, MakeDouble(value)); }

// Inserts a deep copy as the first element, retiring every cached index view.
bool CJsonObject::AddAsFirst(const CJsonObject& value) {
    return AddElement(true, [&] { return CopyOf(value); });
}
bool CJsonObject::AddAsFirst(const std::string& value) { return AddElement(true, MakeString(value)); }
bool CJsonObject::AddAsFirst(std::int32_t value) { return AddElement(true, MakeSigned(value)); }
bool CJsonObject::AddAsFirst(std::uint32_t value) { return AddElement(true, MakeUnsigned(value)); }
bool CJsonObject::AddAsFirst(std::int64_t value) { return AddElement(true, MakeSigned(value)); }
bool CJsonObject::AddAsFirst(std::uint64_t value) { return AddElement(true, MakeUnsigned(value)); }
bool CJsonObject::AddAsFirst(bool value, bool) { return AddElement(true, MakeBool(value)); }
bool CJsonObject::AddAsFirst(float value) { return AddElement(true, MakeDouble(value)); }
bool CJsonObject::AddAsFirst(double value) { return AddElement(true, MakeDouble(value)); }

// Fails when the index is outside the array; the views of the replaced element are detached first.
bool CJsonObject::Replace(int index, const CJsonObject& value) {
    return ReplaceElement(index, [&] { return CopyOf(value); });
}
bool CJsonObject::Replace(int index, const std::string& value) { return ReplaceElement(index, MakeString(value)); }
bool CJsonObject::Replace(int index, std::int32_t value) { return ReplaceElement(index, MakeSigned(value)); }
bool CJsonObject::Replace(int index, std::uint32_t value) { return ReplaceElement(index, MakeUnsigned(value)); }
bool CJsonObject::Replace(int index, std::int64_t value) { return ReplaceElement(index, MakeSigned(value)); }
bool CJsonObject::Replace(int index, std::uint64_t value) { return ReplaceElement(index, MakeUnsigned(value)); }
bool CJsonObject::Replace(int index, bool value, bool) { return ReplaceElement(index, MakeBool(value)); }
bool CJsonObject::Replace(int index, float value) { return ReplaceElement(index, MakeDouble(value)); }
bool CJsonObject::Replace(int index, double value) { return ReplaceElement(index, MakeDouble(value)); }
