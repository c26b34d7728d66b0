import glob
import os
import socket
import subprocess
import sys
import tempfile
import time

import numpy as np
import pytest
from osgeo import gdal

import tellurix

from conftest import write_tif


def layout(path):
    ds = gdal.Open(path)
    band = ds.GetRasterBand(1)
    return dict(
        bands=ds.RasterCount,
        dtype=gdal.GetDataTypeName(band.DataType),
        block=band.GetBlockSize(),
        compression=ds.GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"),
        predictor=band.GetMetadataItem("PREDICTOR", "IMAGE_STRUCTURE")
        or ds.GetMetadataItem("PREDICTOR", "IMAGE_STRUCTURE"),
        nodata=band.GetNoDataValue(),
        gt=ds.GetGeoTransform(),
        wkt=ds.GetProjection(),
    )


def is_bigtiff(path):
    with open(path, "rb") as f:
        head = f.read(4)
    return head in (b"II+\x00", b"MM\x00+")


@pytest.mark.parametrize("wkt", ["utm", ""], ids=["with-crs", "without-crs"])
def test_save_local_layout(tmp_path, wkt):
    data = np.random.default_rng(0).uniform(-5, 5, (2, 70, 90)).astype(np.float32)
    gt = (1000.0, 2.0, 0.0, 5000.0, 0.0, -2.0)
    src = write_tif(tmp_path / "src.tif", data, gt=gt, wkt=wkt, options=["BLOCKYSIZE=8"])
    out = str(tmp_path / "out.tif")
    tellurix.open(src).algebra("B1 - B2").save_local(out)
    info = layout(out)
    assert (info["bands"], info["dtype"], info["block"]) == (1, "Float32", [512, 512])
    assert (info["compression"], info["predictor"], info["nodata"]) == ("DEFLATE", "3", None)
    assert info["gt"] == gt
    assert info["wkt"] == gdal.Open(src).GetProjection()
    assert (info["wkt"] == "") == (wkt == "")
    assert is_bigtiff(out)
    np.testing.assert_array_equal(gdal.Open(out).ReadAsArray(), data[0] - data[1])


def test_save_local_missing_directory(multiband, tmp_path):
    out = str(tmp_path / "no" / "such" / "dir" / "o.tif")
    with pytest.raises(RuntimeError) as e:
        tellurix.open(multiband[0]).algebra("B1").save_local(out)
    assert str(e.value) == "Cannot create output: " + out


def _temp_leftovers():
    return set(glob.glob(os.path.join(tempfile.gettempdir(), "tellurix*"))) | set(
        glob.glob("tellurix*.tif"))


def test_save_s3_upload_failure_cleans_up(multiband):
    before = _temp_leftovers()
    with pytest.raises(RuntimeError) as e:
        tellurix.open(multiband[0]).algebra("B1").save_s3("s3://bucket/key.tif")
    assert str(e.value) == ("S3 upload failed. Ensure the path starts with /vsis3/ and AWS "
                            "credentials are valid.")
    assert _temp_leftovers() == before


def test_save_s3_propagates_execution_errors(tmp_path):
    missing = str(tmp_path / "missing.tif")
    with pytest.raises(RuntimeError, match="^Cannot open: "):
        tellurix.open(missing).algebra("B1").save_s3("/vsis3/b/k.tif")


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def s3_server(monkeypatch):
    pytest.importorskip("moto")
    boto3 = pytest.importorskip("boto3")
    port = _free_port()
    proc = subprocess.Popen([sys.executable, "-m", "moto.server", "-H", "127.0.0.1", "-p", str(port)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 30
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
                break
            except OSError:
                time.sleep(0.1)
        env = {
            "AWS_ACCESS_KEY_ID": "testing",
            "AWS_SECRET_ACCESS_KEY": "testing",
            "AWS_DEFAULT_REGION": "us-east-1",
            "AWS_REGION": "us-east-1",
            "AWS_S3_ENDPOINT": f"127.0.0.1:{port}",
            "AWS_HTTPS": "NO",
            "AWS_VIRTUAL_HOSTING": "FALSE",
        }
        for k, v in env.items():
            monkeypatch.setenv(k, v)
        client = boto3.client("s3", endpoint_url=f"http://127.0.0.1:{port}", region_name="us-east-1",
                              aws_access_key_id="testing", aws_secret_access_key="testing")
        client.create_bucket(Bucket="tlx")
        yield client
    finally:
        proc.terminate()
        proc.wait(timeout=10)


def test_save_s3_uploads_the_layout(multiband, s3_server, tmp_path):
    path, data = multiband
    before = _temp_leftovers()
    tellurix.open(path).algebra("B3 * 2").save_s3("/vsis3/tlx/out/result.tif")
    assert _temp_leftovers() == before
    body = s3_server.get_object(Bucket="tlx", Key="out/result.tif")["Body"].read()
    local = tmp_path / "downloaded.tif"
    local.write_bytes(body)
    info = layout(str(local))
    assert (info["dtype"], info["block"], info["compression"]) == ("Float32", [512, 512], "DEFLATE")
    assert is_bigtiff(str(local))
    np.testing.assert_array_equal(gdal.Open(str(local)).ReadAsArray(), data[2] * 2)
