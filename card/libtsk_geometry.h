#pragma once

#include <tsk/libtsk.h>

#include "card/cluster_geometry.h"
#include "card/source_bytes.h"

// The clusters of a file system libtsk opened. libtsk counts NTFS's
// clusters, ext's, HFS's and ISO 9660's blocks from the volume's first byte
// and gives their size: the geometry is libtsk's alone (ext's boot block
// tells besides whether block maps lie among the data). On FAT and exFAT
// libtsk counts sectors, and keeps the cluster size and the data area's
// start in a record its public headers do not show: those come from the
// boot sector of the very volume libtsk opened, where its sectors are
// libtsk's and, on FAT, its clusters end within libtsk's volume.
// None (size 0) where neither tells one soundly.
ClusterGeometry GeometryOf(SourceBytes& source, const TSK_FS_INFO& fileSystem);
