// The billboard manager. Least real so far: only its undo hand-over, which records nothing yet;
// the calls are counted with the last kind given, and the last memorised undo kind is 0 unless a
// test sets it. Called by the shell's material notification.
#pragma once

int tes_bb_mgr_memorize_for_undo(int kind); // 0
bool tes_bb_mgr_undo_kind_is_2();

struct BillboardUndoCounts {
    long memorize_calls;
    int last_kind_given;
    int last_undo_kind; // what tes_bb_mgr_undo_kind_is_2 reads
};
extern BillboardUndoCounts tes_bb_mgr_undo_counts;
