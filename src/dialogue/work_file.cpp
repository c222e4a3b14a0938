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

bool bears_kept_mark(const file_facts& facts)
{
    return facts.write_protected || facts.modified_seconds < end_of_kept_mark_times;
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
// its name.
os_file take_over_work_file(const file_identity& page)
{
    os_file old = open_existing_file(work_file_name, open_purpose::taking_over);
    if (old == no_file)
        return no_file;
    file_facts facts;
    if (lock_file(old, lock_scope::whole_file) == lock_result::held_elsewhere ||
        !describe_file(old, facts) || !may_take_over(facts, page) ||
        !is_named(work_file_name, old)) {
        close_file(old);
        return no_file;
    }
    return renew_work_file(work_file_name, old);
}

} // namespace

// A file just made can already be locked only by another run that found
// it and took it over; it is that run's now. Where the file system cannot
// lock, the pass goes on without the lock, as for the page.
os_file make_work_file(const file_identity& page)
{
    os_file work = create_file_exclusively(work_file_name);
    if (work == no_file)
        return take_over_work_file(page);
    if (lock_file(work, lock_scope::whole_file) == lock_result::held_elsewhere) {
        close_file(work);
        return no_file;
    }
    return work;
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
