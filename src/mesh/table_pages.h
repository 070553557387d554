// Which pages the weld's and the checks' tables ask for.
#pragma once

#include "api/api_types.h"
#include "threads/task_pool.h"

namespace UtilsPolygon::detail
{

// The pages of a table that the pool's threads write first (see AllocateLarge): on one thread
// small pages, whose cost does not depend on what the machine did before.
inline FirstWriters WritersOf(const TaskPool& pool)
{
    return pool.ThreadCount() > 1 ? FirstWriters::Several : FirstWriters::One;
}

} // namespace UtilsPolygon::detail
