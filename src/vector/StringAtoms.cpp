/*
 * Shares one copy of each text among the LStrVar objects that hold it, using a table sorted by
 * text and searched by bisection. Constructing an object interns its text, and Unregister gives
 * the reference back. MakeStringAtom returns one master object per text, which callers give back
 * through Release. Intern and Unregister rely on their callers holding FontMutex, and because
 * these calls nest, the mutex must let the same thread enter again.
 */
#include "vector/StringAtoms.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "vector/Font.h"

KIV_BEGIN_DEPTH

using KIV7_AVX::StLock;

namespace {

constexpr long kForever = 0x7FFFFFFF;

// The entry owns text; master is the object handed out for it, or null if there is none.
struct OneString {
    int32_t textReferences = 0;
    unsigned char* text = nullptr;
    LStrVar* master = nullptr;
    int32_t masterReferences = 0;
};

// The characters after the length byte, as unsigned bytes, up to the first
// difference or the NUL that ends both.
int Compare(const unsigned char* a, const unsigned char* b) {
    const int c = std::strcmp(reinterpret_cast<const char*>(a + 1), reinterpret_cast<const char*>(b + 1));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::vector<OneString>* sTable = nullptr;
// Counts LStrVar objects, not distinct texts; the table is deleted when it reaches 0.
int32_t sLive = 0;

// Needs sTable to exist. When nothing matches, the iterator is the place where an insertion keeps
// the order.
std::vector<OneString>::iterator Find(const unsigned char* text, bool& found) {
    auto it = std::lower_bound(sTable->begin(), sTable->end(), text,
                               [](const OneString& e, const unsigned char* t) { return Compare(e.text, t) < 0; });
    found = it != sTable->end() && Compare(it->text, text) == 0;
    return it;
}

}  // namespace

LStrVar::LStrVar(const unsigned char* name, bool isMaster) : fIsMaster(isMaster) {
    StLock lock(FontMutex(), kForever);
    fLength = name ? name[0] : 0;
    Intern(name ? name + 1 : nullptr, fLength);
}

void LStrVar::Intern(const unsigned char* chars, size_t length) {
    // Two extra bytes hold the length in front and the NUL behind, so a five-letter name takes 7
    // bytes.
    auto* buffer = new unsigned char[length + 2];
    buffer[0] = uint8_t(length);
    if (length) std::memcpy(buffer + 1, chars, length);
    buffer[length + 1] = 0;
    if (!sTable) sTable = new std::vector<OneString>;
    ++sLive;
    bool found = false;
    auto it = Find(buffer, found);
    if (!found) {
        OneString e;
        e.textReferences = 1;
        e.text = buffer;
        e.master = fIsMaster ? this : nullptr;
        e.masterReferences = fIsMaster ? 1 : 0;
        // Insertion may move the entries but not the separately allocated texts, so every fText
        // stays valid.
        sTable->insert(it, e);
        fText = buffer;
        if (fIsMaster) fMaster = this;
        return;
    }
    delete[] buffer;
    it->textReferences += 1;
    fText = it->text;
    if (fIsMaster) {
        // A text held only by non-masters cannot gain a master later.
        if (!it->master) throw int32_t(kAtomMisuse);
        fMaster = it->master;
        it->masterReferences += 1;
    }
}

void LStrVar::Unregister() {
    if (!sTable) return;
    bool found = false;
    auto it = Find(fText, found);
    if (!found) return;
    if (fIsMaster) {
        fReferences -= 1;
        it->masterReferences -= 1;
        // Clearing fIsMaster tells Release that the last reference is gone and lets the destructor
        // run without throwing.
        if (fReferences <= 0 || it->masterReferences <= 0) {
            it->master = nullptr;
            fIsMaster = false;
        }
    }
    if (it->textReferences >= 0) {
        it->textReferences -= 1;
        if (it->textReferences == 0) {
            delete[] it->text;
            sTable->erase(it);
        }
    }
}

// Destructors are noexcept by default, so without noexcept(false) this throw would end the
// program.
LStrVar::~LStrVar() noexcept(false) {
    StLock lock(FontMutex(), kForever);
    if (fIsMaster) throw int32_t(kAtomMisuse);
    // An object with fMaster set has no reference of its own to return: Release has already done
    // it, or MakeStringAtom left it with the master.
    if (!fMaster) Unregister();
    if (--sLive == 0) {
        delete sTable;
        sTable = nullptr;
    }
}

void LStrVar::CopyToCString(char* destination, size_t n) const {
    if (!destination || n == 0) return;
    std::strncpy(destination, CString(), n);
}

void LStrVar::CopyToStr255(unsigned char* destination) const {
    // Copies the length byte and characters without the NUL, up to 256 bytes.
    if (destination) std::memcpy(destination, fText, size_t(fText[0]) + 1);
}

void LStrVar::Release() {
    StLock lock(FontMutex(), kForever);
    if (fIsMaster) Unregister();
    if (!fIsMaster) delete this;
}

LStrVar* MakeStringAtom(const unsigned char* name) {
    StLock lock(FontMutex(), kForever);
    auto* atom = new LStrVar(name, true);
    LStrVar* master = atom->fMaster;
    if (!master) {
        atom->fIsMaster = false;
        delete atom;
        throw int32_t(kAtomMisuse);
    }
    master->fReferences += 1;
    // A duplicate goes, but the counts it added in Intern stay for the master. Two calls with one
    // name leave both counts at 2, and the second Release brings them to 0.
    if (master != atom) {
        atom->fIsMaster = false;
        delete atom;
    }
    return master;
}

int32_t LiveStringCount() {
    StLock lock(FontMutex(), kForever);
    return sLive;
}

int32_t InternedTextCount() {
    StLock lock(FontMutex(), kForever);
    return sTable ? int32_t(sTable->size()) : 0;
}

KIV_END_DEPTH
