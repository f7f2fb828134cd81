file(REMOVE_RECURSE
  "../lib/libampliro_image.a"
)
