// The restore's CD drive: what the drive letter leads to, and saying so.
#ifndef CDDRIVE_H
#define CDDRIVE_H

#include "platform.h"

// The CD's place, closed when it goes.
class HELD_CD {
 public:
  HELD_CD() = default;
  ~HELD_CD() { plat_cd_close(cd_); }
  HELD_CD(const HELD_CD&) = delete;
  HELD_CD& operator=(const HELD_CD&) = delete;
  PLAT_CD& get() { return cd_; }

 private:
  PLAT_CD cd_;
};

// A system drive stands for the CD only where it holds the first palette's
// file; otherwise the letter leads where the DOSBox configurations say.
void mark_cd_drive(char drive);

// A CD opened on a drive that is a disc image is read only when the image
// is sound: false, after saying why, when it cannot be read or any of the
// palettes' files on it meets a fault of the image, so that a run changes
// nothing from a broken image. True for a CD that is no image.
bool image_readable(char drive, PLAT_CD& cd);

// The lines that say where the drive led and what made it so, for a
// preview's heading.
void say_drive_origin(char drive);

// After a restore found nothing on the drive: the folder a configuration
// mapped it to and the line that did, or the configurations passed over.
void say_drive_missed(char drive);

#endif
