// The kept originals' own steps that the layer's tests reach; the keep
// itself is platform.h's (plat_keep_*).
#ifndef KEPTCOPY_H
#define KEPTCOPY_H

#include "os.h"

// Makes the folder name in dir (nothing may stand there) as like: made
// private to this user, checked to be the empty directory of this user just
// made, then given like's owner, group and permissions less others' write,
// and held open in made. False, nothing held and a folder of this user's
// that failed the check removed again (if empty), when any step fails.
bool make_dir_like(const OS_DIR& dir, const PLAT_STRING& name, const OS_DIR& like, OS_DIR& made);

#endif
