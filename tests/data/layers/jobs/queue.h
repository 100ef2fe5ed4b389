// A header of the render queue.
#pragma once
