# Empty dependencies file for ampliro_image.
# This may be replaced when dependencies are built.
