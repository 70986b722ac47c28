#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg/jpeg_scan_decoder.h"

// The courses of the fragment search (FragmentSearch): the decodes that
// go on from an image's kept states into the clusters of its window, and
// the continuations each one follows.

// A continuation of image `image` that started at `restStart` from its
// kept state `kept`. It has `moreToGo` more MCUs to go than its live
// entry's decoder (0 or fewer: the decoder has the most to go).
struct CourseFollower {
  std::uint32_t image;
  std::uint32_t kept;
  std::int64_t moreToGo;
  std::uint64_t restStart;
  // The cluster from whose start on it has been on this course with
  // this decoder: only there is the decoder's state at a later cluster's
  // start its own.
  std::uint64_t joinedAt;
  // Joined within the current cluster from a course it was on since
  // before: that course's state where the cluster began (an index into
  // its live entry's `saved`), and how many more MCUs it had to go.
  std::int32_t saved = -1;
  std::int64_t savedMoreToGo = 0;
  // It began a few clusters after the earliest start of its image on its
  // course (see kLateStartClusters): a rest only, never a middle.
  bool late = false;
};
// The followers one live course holds at most.
inline constexpr std::size_t kCourseFollowers = 256;
// A course's state where the current cluster began, of a course merged
// into another within the cluster.
struct CourseSavedState {
  std::uint32_t image;
  JpegScanDecoder state;
};
// Continuations on one course (JpegScanDecoder::SameCourse), of images
// of one coding (the same tables and MCU, no restart interval): they
// decode every further byte alike and differ only in the MCUs they have
// to go, so that one decoder, the one with the most to go, follows them
// all. Without this, every cluster inside a true rest would start a
// continuation that decodes to the rest's end, and every image of a
// camera would follow that camera's every other photo: the cost would
// grow with the square of the rest's length, and with the images.
struct LiveCourse {
  std::uint32_t image;  // the decoder's
  std::uint32_t followerCount;
  JpegScanDecoder decoder;
  // The decoder as it was where the current cluster began.
  JpegScanDecoder atCluster;
  std::array<CourseFollower, kCourseFollowers> followers;
  // The states where the current cluster began of the courses merged
  // into this one within it.
  std::vector<CourseSavedState> saved;
};
