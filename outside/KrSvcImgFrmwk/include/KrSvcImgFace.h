// Per-face operations of the image framework. (Declarations follow.)
#pragma once
