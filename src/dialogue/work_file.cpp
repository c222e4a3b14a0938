#include "dialogue/work_file.h"

#include <cstddef>

namespace {

// The work files this process marked and left on the disk. They are
// refused as work files even where the mark is later lost. A fixed
// table: nothing is allocated while a result is being kept.
constexpr std::size_t most_kept_results = 64;
file_identity kept_results[most_kept_results];
std::size_t kept_count = 0;

bool is_kept_result(const file_identity& id)
{
    for (std::size_t i = 0; i < kept_count; ++i)
        if (same_file(kept_results[i], id))
            return true;
    return false;
}

// Only a file nobody else can hold through another name, whose old
// contents nobody needs.
bool may_take_over(const file_facts& facts, const file_identity& page)
{
    return facts.kind == file_kind::regular && facts.owned_by_this_user && facts.links == 1 &&
           !bears_kept_mark(facts) && !is_kept_result(facts.identity) &&
           !same_file(facts.identity, page);
}

// Nothing about the old file changes before it is locked, and the rule is
// decided on the locked file: until then its own run, or another one
// that took it over, may still have marked it or put another file under
// its name. Without the lock nothing tells a stale file from one that a
// running pass is filling, or copying back from, so a file system that
// cannot lock leaves it as it is.
os_file take_over_work_file(const file_identity& page)
{
    os_file old = open_existing_file(work_file_name, open_purpose::taking_over);
    if (old == no_file)
        return no_file;
    file_facts facts;
    if (lock_file(old, lock_scope::whole_file) != lock_result::locked ||
        !describe_file(old, facts) || !may_take_over(facts, page) ||
        !is_named(work_file_name, old)) {
        close_file(old);
        return no_file;
    }
    return renew_work_file(work_file_name, old);
}

// Whether `access` lets the trustee of `wanted` read (or write) as much.
bool grants_as_much(const file_access& access, const access_grant& wanted)
{
    bool read = !wanted.read;
    bool write = !wanted.write;
    for (std::size_t i = 0; i < access.grant_count; ++i) {
        const access_grant& g = access.grants[i];
        if (g.trustee == wanted.trustee || g.trustee == everyone) {
            read = read || g.read;
            write = write || g.write;
        }
    }
    return read && write;
}

bool is_private(const file_access& access)
{
    return access.kept && access.grant_count == 0 && !access.more_grants;
}

// A file system that keeps no permissions, or shows the same ones for
// every file (exFAT, NTFS and FAT through FUSE), gives the work file what
// it gives the page when both lie on it; elsewhere the page must grant
// each access the work file grants to the same group or to everyone.
bool no_more_open_than(const file_facts& work, const file_facts& page)
{
    if (is_private(work.access))
        return true;
    if (work.identity.volume != page.identity.volume)
        return false;
    if (!work.access.kept)
        return true;
    if (work.access.more_grants)
        return false;
    for (std::size_t i = 0; i < work.access.grant_count; ++i)
        if (!grants_as_much(page.access, work.access.grants[i]))
            return false;
    return true;
}

} // namespace

bool bears_kept_mark(const file_facts& facts)
{
    return facts.write_protected || facts.modified_seconds < end_of_kept_mark_times;
}

// A file just made can already be locked only by another run that found
// it and took it over; it is that run's now. A file made exclusively
// needs no lock where the file system has none: no run takes over a file
// it cannot lock.
os_file make_work_file(const file_identity& page, bool& locked)
{
    locked = true;
    os_file work = create_file_exclusively(work_file_name);
    if (work == no_file)
        return take_over_work_file(page);
    lock_result lock = lock_file(work, lock_scope::whole_file);
    if (lock == lock_result::held_elsewhere) {
        close_file(work);
        return no_file;
    }
    locked = lock == lock_result::locked;
    return work;
}

bool may_use_work_file(os_file work, const file_facts& page)
{
    file_facts facts;
    return describe_file(work, facts) && !bears_kept_mark(facts) &&
           no_more_open_than(facts, page);
}

bool mark_kept_result(os_file work, const file_identity& work_identity)
{
    if (kept_count == most_kept_results)
        return false;
    mark_file(work);
    file_facts facts;
    if (!describe_file(work, facts) || !bears_kept_mark(facts))
        return false;
    kept_results[kept_count++] = work_identity;
    return true;
}

void forget_kept_result(const file_identity& work_identity)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < kept_count; ++i)
        if (!same_file(kept_results[i], work_identity))
            kept_results[kept++] = kept_results[i];
    kept_count = kept;
}

void forget_every_kept_result()
{
    kept_count = 0;
}
