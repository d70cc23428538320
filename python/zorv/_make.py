"""zorv-makeimage's modes: zorv.create, zorv.combine and zorv.dump. Each
returns the lines the program prints on standard output."""

from ._calls import Call
from ._native import ffi, function, new_error_box

# The create options: the keyword, its setter, and how its value is given.
_CREATE_SETTINGS = [("type", "set_type", int), ("version", "set_version", str),
                    ("product", "set_product", str),
                    ("load_address", "set_load_address", int),
                    ("image_partition", "set_image_partition", int),
                    ("total_partition", "set_total_partition", int)]


def _report(collected):
    return bytes(collected).decode("utf-8", "surrogateescape")


def create(source, image=None, *, type,  # pylint: disable=redefined-builtin
           version=None, product=None, load_address=None,
           image_partition=None, total_partition=None, name=None):
    """Makes an image of `source` as `zorv-makeimage -t` does: `type` (-t),
    `version` (-v, "1.0.0.0R1"), `product` (-i, "P1"), `load_address`
    (-r), `image_partition` and `total_partition` (-pimg, -ptot, in kB).
    The image goes to `image` (a path or a binary file object), by default
    next to a path source as the program names it. Returns the report."""
    given = {"type": type, "version": version, "product": product,
             "load_address": load_address,
             "image_partition": image_partition,
             "total_partition": total_partition}
    with Call() as call:
        options = call.own(function("zorv_create_options_new")(),
                           "zorv_create_options_free", "create options")
        for keyword, setter, kind in _CREATE_SETTINGS:
            value = given[keyword]
            if value is None:
                continue
            if kind is int:
                value = _number(value, keyword)
            else:
                value = str(value).encode("utf-8")
            call.status(function("zorv_create_options_" + setter)(
                options, value), "%s=%r" % (keyword, given[keyword]))
        pointer = call.input(source, name)
        output = ffi.NULL if image is None else call.output(image, "image")[0]
        report, collected = call.output(None)
        error = new_error_box()
        status = function("zorv_create")(pointer, options, output, report,
                                         error)
        call.finish(status, error)
        return _report(collected)


def _number(value, keyword):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("%s must be an int, not %s" %
                        (keyword, value.__class__.__name__))
    if not 0 <= value <= 0xFFFFFFFF:
        raise ValueError("%s must fit 32 bits: %d" % (keyword, value))
    return value


def combine(images, chain):
    """Combines two or three images into the chain `chain` (a path or a
    binary file object) as `zorv-makeimage -c` does. Returns the report."""
    images = list(images)
    with Call() as call:
        inputs = ffi.new("zorv_input *[]", [call.input(one, None, "image")
                                            for one in images])
        output = call.output(chain, "chain")[0]
        report, collected = call.output(None)
        error = new_error_box()
        status = function("zorv_combine")(inputs, len(images), output,
                                          report, error)
        call.finish(status, error)
        return _report(collected)


def dump(image, *, name=None):
    """The report of every header of `image`, as `zorv-makeimage -d`
    prints it."""
    with Call() as call:
        pointer = call.input(image, name, "image")
        report, collected = call.output(None)
        error = new_error_box()
        status = function("zorv_dump")(pointer, report, error)
        call.finish(status, error)
        return _report(collected)
