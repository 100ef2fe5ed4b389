// A header of the application shell.
#pragma once
