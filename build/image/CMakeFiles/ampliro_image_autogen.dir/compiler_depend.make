# Empty custom commands generated dependencies file for ampliro_image_autogen.
# This may be replaced when dependencies are built.
