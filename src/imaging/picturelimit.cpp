/*
 * Sets the allocation limit on the class, so later QImageReaders share it.
 */
#include "imaging/picturelimit.h"

#include <QtGui/QImageReader>

void SetPictureAllocationLimit() {
  QImageReader::setAllocationLimit(kPictureAllocationLimitMiB);
}
