"""The checks of what a release ships, one module for each thing they read."""
