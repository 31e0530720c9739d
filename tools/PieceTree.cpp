/*
 * Keeps a sequence of pieces in a treap: in-order position gives the byte position, and a
 * pseudo-random priority keeps the tree balanced. Nodes are reference-counted and may be shared
 * between trees, so split and join pass a node through own before changing it, and update its sums
 * afterwards. Both take over the references they are given and return owned ones. Released nodes
 * go to a free list for reuse; their memory is freed only with the pool.
 */
#include "tools/PieceTree.h"

#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace vkt::hex {

PiecePool::~PiecePool()
{
    for (const Slab& slab : slabs_)
        ::operator delete(slab.nodes, std::align_val_t{slab.align});
}

PieceNode* PiecePool::make(const Piece& piece)
{
    PieceNode* n = allocate();
    n->refs = 1;
    n->source = piece.source;
    n->priority = nextPriority();
    n->count = 1;
    n->offset = piece.offset;
    n->length = piece.length;
    n->total = piece.length;
    n->left = nullptr;
    n->right = nullptr;
    return n;
}

void PiecePool::release(PieceNode* n)
{
    // Only left children recurse; the loop follows the right ones. Both links are read before left
    // is reused as the free-list link.
    while (n && --n->refs == 0) {
        release(n->left);
        PieceNode* next = n->right;
        n->left = free_;
        free_ = n;
        n = next;
    }
}

std::pair<PieceNode*, PieceNode*> PiecePool::split(PieceNode* t, uint64_t pos)
{
    if (!t || pos == 0)
        return {nullptr, t};
    if (pos >= t->total)
        return {t, nullptr};
    t = own(t);
    const uint64_t leftTotal = bytesIn(t->left);
    const uint64_t pieceEnd = leftTotal + t->length;
    // A cut on either edge of the piece moves the node whole, so the case below never makes an
    // empty piece.
    if (pos <= leftTotal) {
        auto [a, b] = split(t->left, pos);
        t->left = b;
        update(t);
        return {a, t};
    }
    if (pos >= pieceEnd) {
        auto [a, b] = split(t->right, pos - pieceEnd);
        t->right = a;
        update(t);
        return {t, b};
    }
    // With 10 bytes on the left, a piece of 5 and pos 12, cut is 2: t keeps 2 bytes and the tail
    // gets 3, starting at offset + 2.
    const uint64_t cut = pos - leftTotal;
    PieceNode* tail = make(Piece{t->source, t->offset + cut, t->length - cut});
    PieceNode* right = t->right;
    t->right = nullptr;
    t->length = cut;
    update(t);
    // The tail has a fresh priority, so it must be joined to the old right subtree, not simply
    // linked above it.
    return {t, join(tail, right)};
}

PieceNode* PiecePool::join(PieceNode* a, PieceNode* b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    if (a->priority > b->priority) {
        a = own(a);
        a->right = join(a->right, b);
        update(a);
        return a;
    }
    b = own(b);
    b->left = join(a, b->left);
    update(b);
    return b;
}

void PiecePool::update(PieceNode* n)
{
    n->total = bytesIn(n->left) + n->length + bytesIn(n->right);
    n->count = static_cast<uint32_t>(piecesIn(n->left) + 1 + piecesIn(n->right));
}

// Takes over the reference n and returns a node the caller may change: n itself when that
// reference was the only one, else a copy sharing n's children.
PieceNode* PiecePool::own(PieceNode* n)
{
    if (n->refs == 1)
        return n;
    PieceNode* copy = allocate();
    *copy = *n;
    copy->refs = 1;
    // The children now have two parents, the copy and n.
    retain(copy->left);
    retain(copy->right);
    --n->refs;
    return copy;
}

PieceNode* PiecePool::allocate()
{
    if (free_) {
        PieceNode* n = free_;
        free_ = n->left;
        return n;
    }
    if (used_ == slabNodes_)
        addSlab();
    return &slabs_.back().nodes[used_++];
}

void PiecePool::addSlab()
{
    const std::size_t bytes = slabs_.empty() ? FirstSlabBytes : LargeSlabBytes;
    const std::size_t align = bytes == LargeSlabBytes ? LargeSlabBytes : alignof(std::max_align_t);
    // Reserving first means push_back cannot throw and leak the new slab.
    slabs_.reserve(slabs_.size() + 1);
    void* memory = ::operator new(bytes, std::align_val_t{align});
#ifdef __linux__
    if (bytes == LargeSlabBytes)
        ::madvise(memory, bytes, MADV_HUGEPAGE);   // only advice: without it, small pages
#endif
    slabs_.push_back(Slab{static_cast<PieceNode*>(memory), align});
    slabNodes_ = bytes / sizeof(PieceNode);
    used_ = 0;
}

uint32_t PiecePool::nextPriority()
{
    // splitmix64: cheap, and the same document shape on every run
    uint64_t z = (seed_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

} // namespace vkt::hex
