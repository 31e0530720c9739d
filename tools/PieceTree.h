#pragma once
// The hex document's piece list: a persistent treap of pieces ordered by position, so an edit
// copies only the nodes on its path and every undo step is a whole piece list that shares the
// rest with its neighbours.
//
//   Piece, AddedSource        where a run of the document's bytes lives
//   PieceNode                 one piece and the sizes of its subtree
//   bytesIn / piecesIn        a tree's size in bytes and in pieces (null is the empty tree)
//   PiecePool                 the nodes: make, retain/release, split at a byte, join
//   visitRange                the pieces of a byte range, in order

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vkt::hex {

// Where a piece's bytes live: the append buffer, or one of the files the document has had as
// its original (older ones stay open for the undo history that still refers to them).
struct Piece {
    int32_t source = 0;      // AddedSource or an index into the document's file sources
    uint64_t offset = 0;     // within that source
    uint64_t length = 0;
};
inline constexpr int32_t AddedSource = -1;

// Nodes are counted references (plain counts: a document lives on one thread) from the
// document's pool. The tree operations take over the references they are given and hand back
// references: a node whose only reference is the one taken over belongs to the edit at work
// and is changed in place, and only a node some state still uses is copied. So an edit makes
// the copies that end up in its tree and hardly any that are thrown away.
struct PieceNode {
    uint32_t refs;
    int32_t source;
    uint32_t priority;
    uint32_t count;     // pieces in this subtree
    uint64_t offset;
    uint64_t length;
    uint64_t total;     // bytes in this subtree
    PieceNode* left;
    PieceNode* right;
};

inline uint64_t bytesIn(const PieceNode* t) { return t ? t->total : 0; }
inline uint64_t piecesIn(const PieceNode* t) { return t ? t->count : 0; }
inline Piece pieceOf(const PieceNode* n) { return Piece{n->source, n->offset, n->length}; }

class PiecePool {
public:
    PiecePool() = default;
    PiecePool(const PiecePool&) = delete;
    PiecePool& operator=(const PiecePool&) = delete;
    // Every node goes with the pool, whoever still refers to it.
    ~PiecePool();

    // A tree of the one piece.
    PieceNode* make(const Piece& piece);

    static PieceNode* retain(PieceNode* n)
    {
        if (n)
            ++n->refs;
        return n;
    }
    void release(PieceNode* n);

    // Bytes [0, pos) and [pos, end) of t; a piece that straddles pos is cut in two.
    std::pair<PieceNode*, PieceNode*> split(PieceNode* t, uint64_t pos);
    // a followed by b.
    PieceNode* join(PieceNode* a, PieceNode* b);

private:
    // The first slab holds a few hundred edits; the next ones are 2 MiB, and on Linux they are
    // offered to the kernel as huge pages: a long editing session then takes a page fault per
    // 2 MiB of nodes rather than per 4 KiB, which is most of an edit's cost where faults are
    // slow (virtual machines).
    static constexpr std::size_t FirstSlabBytes = 256 * 1024;
    static constexpr std::size_t LargeSlabBytes = 2 * 1024 * 1024;
    struct Slab {
        PieceNode* nodes;
        std::size_t align;
    };

    static void update(PieceNode* n);
    PieceNode* own(PieceNode* n);
    PieceNode* allocate();
    void addSlab();
    uint32_t nextPriority();

    std::vector<Slab> slabs_;       // freed whole with the pool
    std::size_t slabNodes_ = 0;     // nodes in the last slab
    std::size_t used_ = 0;          // of which handed out
    PieceNode* free_ = nullptr;     // released nodes, chained through left
    uint64_t seed_ = 0x9E3779B97F4A7C15ull;
};

// Calls f(position, piece, skip, length) for each piece part inside [from, to), in order;
// f returns false to stop.
template <class F>
bool visitRange(const PieceNode* n, uint64_t base, uint64_t from, uint64_t to, F& f)
{
    while (n) {
        const uint64_t start = base + bytesIn(n->left);
        const uint64_t end = start + n->length;
        if (from < start && !visitRange(n->left, base, from, to, f))
            return false;
        if (from < end && to > start) {
            const uint64_t a = std::max(from, start);
            const uint64_t b = std::min(to, end);
            if (!f(a, pieceOf(n), a - start, b - a))
                return false;
        }
        if (to <= end)
            return true;
        base = end;
        n = n->right;
    }
    return true;
}

} // namespace vkt::hex
